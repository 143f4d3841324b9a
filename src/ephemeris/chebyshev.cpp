/*
 * Sums Chebyshev series by the Clenshaw recurrence, running from the highest degree down to 1 and
 * closing with the constant term, with an optional derivative carried alongside. The public entry
 * points pick between a portable scalar walk and AVX2 walks chosen at run time, all reading the
 * same row-per-component record layout. The bulk evaluator checks each record index, then hands
 * that record to the scalar walk for values alone or to the lane walk when rates are wanted.
 * Payload validation stands apart and runs on none of these paths, so the walks themselves assume
 * sound dimensions. Nothing is shared between calls.
 */
#include "ephemeris/chebyshev.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numeric/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the intrinsics and everything built on them. The functions below carry their own avx2
// target attribute, so the rest of the file needs no AVX2 build flag, but each call to them must
// sit behind the run-time processor check.
#define ULVEX_HAVE_X86_LANES 1
#endif

namespace ulvex::native {
namespace {

// Coefficient of degree k of one row of K values.
inline double coefficient(const double* row, std::size_t count, CoefficientOrder order, std::size_t k) {
    // Degree k counts from the constant term in both orders: with four coefficients, degree 1 is
    // row[1] ascending and row[2] descending.
    return order == CoefficientOrder::Ascending ? row[k] : row[count - 1 - k];
}

#ifdef ULVEX_HAVE_X86_LANES
// Lane j holds component j (x, y, z); the fourth lane is idle.
__attribute__((target("avx2"))) inline __m256d load_xyz(const double* record, std::size_t count, CoefficientOrder order,
                                                        std::size_t k) {
    const std::size_t index = order == CoefficientOrder::Ascending ? k : count - 1 - k;
    // The intrinsic takes its highest lane first, hence the reversed look. With count 4 and index
    // 2 it gathers record[10], record[6] and record[2] as z, y and x.
    return _mm256_set_pd(0.0, record[2 * count + index], record[count + index], record[index]);
}

// Keeps b_{k+1} and b_{k+2} in b1 and b2, and their derivatives with respect to s in d1 and d2.
// Row 1, 2, 3 (ascending) at s = 0.5: b goes 3, then 5, giving 1 + (0.5 * 5 - 3) = 0.5; d goes 0,
// then 6, giving a rate of (0.5 * 6 - 0) + 5 = 8. A null rates pointer skips the derivative work.
__attribute__((target("avx2"))) void clenshaw_xyz_avx2(const double* record, std::size_t count, CoefficientOrder order,
                                                       double s, double* values, double* rates) {
    // The aligned store needs a 32-byte boundary and writes four doubles, while the caller's
    // arrays need hold only three; results therefore pass through this buffer.
    alignas(32) double out[4];
    if (count == 1) {
        _mm256_store_pd(out, load_xyz(record, count, order, 0));
        for (int j = 0; j < 3; ++j) {
            values[j] = out[j];
            if (rates != nullptr) {
                rates[j] = 0.0;
            }
        }
        return;
    }
    const __m256d sv = _mm256_set1_pd(s);
    const __m256d two_s = _mm256_set1_pd(s + s);
    __m256d b1 = _mm256_setzero_pd();
    __m256d b2 = _mm256_setzero_pd();
    __m256d d1 = _mm256_setzero_pd();
    __m256d d2 = _mm256_setzero_pd();
    // count must be at least 1, since count - 1 is unsigned and would wrap for zero.
    for (std::size_t k = count - 1; k >= 1; --k) {
        const __m256d a = load_xyz(record, count, order, k);
        const __m256d bk = _mm256_add_pd(a, _mm256_sub_pd(_mm256_mul_pd(two_s, b1), b2));
        if (rates != nullptr) {
            // Differentiating the value step adds the term 2 * b_{k+1}, so this must read b1
            // before the shift below replaces it.
            const __m256d dk = _mm256_add_pd(_mm256_add_pd(b1, b1), _mm256_sub_pd(_mm256_mul_pd(two_s, d1), d2));
            d2 = d1;
            d1 = dk;
        }
        b2 = b1;
        b1 = bk;
    }
    const __m256d a0 = load_xyz(record, count, order, 0);
    // The closing step multiplies by s, not 2s, because T_1(s) is s itself.
    _mm256_store_pd(out, _mm256_add_pd(a0, _mm256_sub_pd(_mm256_mul_pd(sv, b1), b2)));
    for (int j = 0; j < 3; ++j) {
        values[j] = out[j];
    }
    if (rates != nullptr) {
        // Reuses the buffer, which is free only because the values were copied out above.
        _mm256_store_pd(out, _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(sv, d1), d2), b1));
        for (int j = 0; j < 3; ++j) {
            rates[j] = out[j];
        }
    }
}

// The interleaved scalar walk of the values of four to six components: the
// first four in one register, the rest in a half register (or a double). Each
// lane performs exactly the scalar operations in the scalar order (no fused
// multiply-add), so the values are bit-identical to the scalar form.
__attribute__((target("avx2"))) void interleaved_values_avx2(const double* record, std::size_t count,
                                                             std::size_t component_count, CoefficientOrder order,
                                                             double s, double* values) {
    const bool ascending = order == CoefficientOrder::Ascending;
    const double* r0 = record;
    const double* r1 = record + count;
    const double* r2 = record + 2 * count;
    const double* r3 = record + 3 * count;
    const double* r4 = record + 4 * count;
    const double* r5 = record + 5 * count;
    // 0, 1 or 2 for the four to six components the caller admits; fewer than four would wrap. Row
    // r4 is read only when this is at least 1, and r5 only when it is 2.
    const std::size_t rest = component_count - 4;
    const __m256d sv = _mm256_set1_pd(s);
    const __m256d two_s = _mm256_set1_pd(s + s);
    const __m128d sv2 = _mm_set1_pd(s);
    const __m128d two_s2 = _mm_set1_pd(s + s);
    __m256d b1 = _mm256_setzero_pd(), b2 = _mm256_setzero_pd();
    __m128d c1 = _mm_setzero_pd(), c2 = _mm_setzero_pd();
    double e1 = 0.0, e2 = 0.0;
    for (std::size_t k = count - 1; k >= 1; --k) {
        const std::size_t i = ascending ? k : count - 1 - k;
        const __m256d a = _mm256_set_pd(r3[i], r2[i], r1[i], r0[i]);
        // The grouping (b1 * 2s + a) - b2 is what keeps the bits equal to the scalar walk; it
        // differs from the three-component lane form above, and regrouping it would change the
        // rounding.
        const __m256d bk = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1, two_s), a), b2);
        b2 = b1;
        b1 = bk;
        if (rest == 2) {
            const __m128d ck = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(c1, two_s2), _mm_set_pd(r5[i], r4[i])), c2);
            c2 = c1;
            c1 = ck;
        } else if (rest == 1) {
            const double ek = ((e1 * (s + s)) + r4[i]) - e2;
            e2 = e1;
            e1 = ek;
        }
    }
    const std::size_t i0 = ascending ? 0 : count - 1;
    // Unaligned stores go straight to the caller's array: four doubles here, then exactly the
    // remaining one or two, so nothing past component_count is written.
    _mm256_storeu_pd(
        values, _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1, sv), _mm256_set_pd(r3[i0], r2[i0], r1[i0], r0[i0])), b2));
    if (rest == 2) {
        _mm_storeu_pd(values + 4, _mm_sub_pd(_mm_add_pd(_mm_mul_pd(c1, sv2), _mm_set_pd(r5[i0], r4[i0])), c2));
    } else if (rest == 1) {
        values[4] = ((e1 * s) + r4[i0]) - e2;
    }
}
#endif

bool use_lanes(std::size_t component_count) {
#ifdef ULVEX_HAVE_X86_LANES
    // The answer covers only the three-component form; four to six components have their own test
    // in the values-only entry point.
    return component_count == 3 && runtime_avx2_available();
#else
    (void)component_count;
    return false;
#endif
}

}  // namespace

// The components are independent recurrences, each a chain of dependent
// multiply-adds; walking them side by side lets the processor overlap the
// chains. Every component still sees exactly the operations of the scalar
// recurrence, b_k = ((b_{k+1} * 2s) + a_k) - b_{k+2}, value ((b_1 * s) + a_0) - b_2,
// d_k = (b_{k+1} + b_{k+1}) + (2s * d_{k+1} - d_{k+2}), rate (b_1 + d_1 * s) - d_2,
// so the results are bit-identical to evaluating the components one by one.
constexpr std::size_t kInterleavedComponents = 8;

namespace {

// The shared walk; rates_per_s is written only when WithRates.
template <bool WithRates>
void interleaved_components(const double* record, std::size_t coefficient_count, std::size_t component_count,
                            CoefficientOrder order, double s, double* values, double* rates_per_s) {
    // With one coefficient per row, component j is simply record[j] whatever the storage order,
    // and a constant has zero rate.
    if (coefficient_count == 1) {
        for (std::size_t j = 0; j < component_count; ++j) {
            values[j] = record[j];
            if constexpr (WithRates) {
                rates_per_s[j] = 0.0;
            }
        }
        return;
    }
    const double two_s = s + s;
    // Takes components in blocks of at most eight, the size of the local state arrays. Eleven
    // components run as blocks of 8 and 3, the second starting at row 8.
    for (std::size_t j0 = 0; j0 < component_count; j0 += kInterleavedComponents) {
        const std::size_t n = std::min(kInterleavedComponents, component_count - j0);
        const double* rows = record + j0 * coefficient_count;
        double b1[kInterleavedComponents] = {};
        double b2[kInterleavedComponents] = {};
        double d1[kInterleavedComponents] = {};
        double d2[kInterleavedComponents] = {};
        for (std::size_t k = coefficient_count - 1; k >= 1; --k) {
            for (std::size_t j = 0; j < n; ++j) {
                const double bk =
                    ((b1[j] * two_s) + coefficient(rows + j * coefficient_count, coefficient_count, order, k)) - b2[j];
                if constexpr (WithRates) {
                    // Needs b_{k+1}, so it comes before b1 is overwritten. When WithRates is false
                    // this is compiled out, which is why a null rates pointer is acceptable then.
                    const double dk = (b1[j] + b1[j]) + (two_s * d1[j] - d2[j]);
                    d2[j] = d1[j];
                    d1[j] = dk;
                }
                b2[j] = b1[j];
                b1[j] = bk;
            }
        }
        for (std::size_t j = 0; j < n; ++j) {
            values[j0 + j] =
                ((b1[j] * s) + coefficient(rows + j * coefficient_count, coefficient_count, order, 0)) - b2[j];
            if constexpr (WithRates) {
                rates_per_s[j0 + j] = (b1[j] + d1[j] * s) - d2[j];
            }
        }
    }
}

}  // namespace

void chebyshev_components(const double* record, std::size_t coefficient_count, std::size_t component_count,
                          CoefficientOrder order, double s, double* values) {
    interleaved_components<false>(record, coefficient_count, component_count, order, s, values, nullptr);
}

void chebyshev_components_with_rates(const double* record, std::size_t coefficient_count, std::size_t component_count,
                                     CoefficientOrder order, double s, double* values, double* rates_per_s) {
    interleaved_components<true>(record, coefficient_count, component_count, order, s, values, rates_per_s);
}

void chebyshev_components_lanes(const double* record, std::size_t coefficient_count, std::size_t component_count,
                                CoefficientOrder order, double s, double* values) {
#ifdef ULVEX_HAVE_X86_LANES
    if (use_lanes(component_count)) {
        clenshaw_xyz_avx2(record, coefficient_count, order, s, values, nullptr);
        return;
    }
    // Other counts keep the scalar form's values; only its walk is vectorised.
    if (component_count >= 4 && component_count <= 6 && coefficient_count > 1 && runtime_avx2_available()) {
        interleaved_values_avx2(record, coefficient_count, component_count, order, s, values);
        return;
    }
#endif
    chebyshev_components(record, coefficient_count, component_count, order, s, values);
}

void chebyshev_components_with_rates_lanes(const double* record, std::size_t coefficient_count,
                                           std::size_t component_count, CoefficientOrder order, double s,
                                           double* values, double* rates_per_s) {
#ifdef ULVEX_HAVE_X86_LANES
    // Only three components are vectorised when rates are wanted; four or more take the scalar
    // walk here, unlike in the values-only function.
    if (use_lanes(component_count)) {
        clenshaw_xyz_avx2(record, coefficient_count, order, s, values, rates_per_s);
        return;
    }
#endif
    chebyshev_components_with_rates(record, coefficient_count, component_count, order, s, values, rates_per_s);
}

std::size_t checked_record_index(std::int64_t index, std::size_t record_count, const std::string& owner) {
    // The sign test comes first, so the cast to unsigned cannot turn a negative index into a large
    // valid-looking one. With record_count 0 every index is refused.
    if (index < 0 || static_cast<std::uint64_t>(index) >= record_count) {
        throw std::runtime_error(owner + " record index is out of range");
    }
    return static_cast<std::size_t>(index);
}

void chebyshev_record_scaled_rates(const double* record, std::size_t coefficient_count, std::size_t component_count,
                                   CoefficientOrder order, double s, double derivative_scale, double* values,
                                   double* rates) {
    chebyshev_components_with_rates_lanes(record, coefficient_count, component_count, order, s, values, rates);
    // Only the rates are scaled; the values do not depend on the length of the record's interval.
    for (std::size_t j = 0; j < component_count; ++j) {
        rates[j] *= derivative_scale;
    }
}

void chebyshev_series_bulk_evaluate(const double* series, std::size_t record_count, std::size_t component_count,
                                    std::size_t coefficient_count, CoefficientOrder order,
                                    const std::int64_t* record_indices, const double* s_values,
                                    const double* derivative_scales, std::size_t sample_count, double* values,
                                    double* rates) {
    const std::size_t record_size = component_count * coefficient_count;
    for (std::size_t i = 0; i < sample_count; ++i) {
        // The index is checked before the pointer is formed. With 3 components of 10 coefficients,
        // record 2 starts at offset 60, and sample 4 writes from values[12].
        const double* record =
            series + checked_record_index(record_indices[i], record_count, "Bulk evaluator") * record_size;
        double* sample_values = values + i * component_count;
        // derivative_scales is read only in the branch with rates. For three components the two
        // branches may group operations differently, so asking for rates can change the last bit
        // of a value.
        if (rates == nullptr) {
            chebyshev_components(record, coefficient_count, component_count, order, s_values[i], sample_values);
        } else {
            chebyshev_record_scaled_rates(record, coefficient_count, component_count, order, s_values[i],
                                          derivative_scales[i], sample_values, rates + i * component_count);
        }
    }
}

void validate_chebyshev_payload(std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count, const std::vector<double>& coefficients,
                                const std::string& label, double init, double intlen) {
    // Written as !(intlen > 0.0) so that zero and negative lengths both fail; NaN and infinities
    // are caught by the finiteness tests.
    if (!std::isfinite(init) || !std::isfinite(intlen) || !(intlen > 0.0)) {
        throw std::invalid_argument(label + ": init and interval must be finite with interval > 0");
    }
    // The evaluators return at most x, y, z, vx, vy, vz.
    if (component_count > 6) {
        throw std::invalid_argument(label + ": component count exceeds the six-value result vessel");
    }
    std::uint64_t per_record = 0;
    std::uint64_t total = 0;
    // Both products are checked for overflow, since a wrapped total could match a short payload:
    // 2^62 records of 1 x 4 coefficients would wrap to 0 and agree with an empty vector.
    // per_record is filled by the first multiplication before the second uses it.
    if (record_count == 0 || component_count == 0 || coefficient_count == 0 ||
        __builtin_mul_overflow(component_count, coefficient_count, &per_record) ||
        __builtin_mul_overflow(record_count, per_record, &total)) {
        throw std::invalid_argument(label + ": invalid payload dimensions");
    }
    if (coefficients.size() != total) {
        throw std::invalid_argument(label + ": coefficient payload size does not match dimensions");
    }
    // One NaN or infinity would spread through the recurrence into its component's result. This
    // scan comes last, being the only check whose cost grows with the payload.
    for (const double c : coefficients) {
        if (!std::isfinite(c)) {
            throw std::invalid_argument(label + ": coefficients must be finite");
        }
    }
}

}  // namespace ulvex::native
