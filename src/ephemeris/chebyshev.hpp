// Chebyshev record evaluation for SPK types 2 and 3 (Clenshaw recurrence), and
// the check every Chebyshev payload passes before an evaluator is built on it.
//
// A record holds C components (rows) of K coefficients each, row after row. The
// storage order of one row is named by the caller: ascending (constant term
// first) or descending (highest degree first, constant term last). s is the
// normalised time inside the record, -1 at its start and +1 at its end; any
// finite s is evaluated (no clamping). Derivatives are d/ds, unscaled: multiply
// by 2 / INTLEN for a rate per second of the record's time scale.
//
// The scalar form groups each step as ((b1 * 2s) + a_k) - b2 and gives the
// value ((b1 * s) + a0) - b2. The lane form carries x, y, z in one AVX2 vector
// and groups a_k + (2s * b1 - b2), value a0 + (s * b1 - b2); its results can
// differ from the scalar form in the last bit. Neither uses fused multiply-adds.
// All functions are re-entrant and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

enum class CoefficientOrder { Ascending, Descending };

// Values of the component_count components of one record at s.
void chebyshev_components(const double* record, std::size_t coefficient_count, std::size_t component_count,
                          CoefficientOrder order, double s, double* values);

// Values and d/ds of every component; a single coefficient gives a zero rate.
void chebyshev_components_with_rates(const double* record, std::size_t coefficient_count, std::size_t component_count,
                                     CoefficientOrder order, double s, double* values, double* rates_per_s);

// As above, but three components (x, y, z) run together in AVX2 lanes when the
// processor offers AVX2; every other case gives the scalar form's values, the
// walk of more than three components vectorised across components when the
// processor offers AVX2 (same operations per component, so the same bits).
void chebyshev_components_lanes(const double* record, std::size_t coefficient_count, std::size_t component_count,
                                CoefficientOrder order, double s, double* values);
void chebyshev_components_with_rates_lanes(const double* record, std::size_t coefficient_count,
                                           std::size_t component_count, CoefficientOrder order, double s,
                                           double* values, double* rates_per_s);

// Index of a record of a series of record_count records, checked: throws
// std::runtime_error(owner + " record index is out of range") unless
// 0 <= index < record_count.
std::size_t checked_record_index(std::int64_t index, std::size_t record_count, const std::string& owner);

// Values and rates of one record through the lane form, each rate being d/ds
// times derivative_scale (2 / INTLEN * 86400 gives a rate per day).
void chebyshev_record_scaled_rates(const double* record, std::size_t coefficient_count, std::size_t component_count,
                                   CoefficientOrder order, double s, double derivative_scale, double* values,
                                   double* rates);

// Evaluates sample i of sample_count at record record_indices[i] of a series
// (record-major, C x K values per record) and s_values[i], writing C values per
// sample to `values`. When `rates` is not null, also writes C rates per sample
// (lane form, d/ds times derivative_scales[i]); without rates the scalar form
// is used. Throws std::runtime_error "Bulk evaluator record index is out of
// range" at the first bad index; outputs are then partly written.
void chebyshev_series_bulk_evaluate(const double* series, std::size_t record_count, std::size_t component_count,
                                    std::size_t coefficient_count, CoefficientOrder order,
                                    const std::int64_t* record_indices, const double* s_values,
                                    const double* derivative_scales, std::size_t sample_count, double* values,
                                    double* rates);

// Checks a Chebyshev payload (INIT and INTLEN in seconds); throws
// std::invalid_argument with label + one of ": init and interval must be finite
// with interval > 0", ": component count exceeds the six-value result vessel",
// ": invalid payload dimensions", ": coefficient payload size does not match
// dimensions", ": coefficients must be finite", checked in that order.
void validate_chebyshev_payload(std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count, const std::vector<double>& coefficients,
                                const std::string& label, double init, double intlen);

}  // namespace ulvex::native
