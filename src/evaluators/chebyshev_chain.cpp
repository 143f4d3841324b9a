/*
 * Evaluates several Chebyshev segments at one epoch in a single pass, then adds and subtracts
 * their values by a small postfix program. The segments are first located, which yields each one's
 * record and normalised time; a walk chosen by segment count, row count and processor then fills a
 * table of values, and the program reduces that table to one result. Chains start from single
 * segments and are merged pairwise, and a Pair runs two programs over one table. Chains hold plain
 * pointers to segments they do not own, so the segments must outlive them.
 */
#include "evaluators/chebyshev_chain.hpp"

#include <algorithm>
#include <stdexcept>

#include "numeric/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ULVEX_HAVE_X86_LANES 1
#endif

namespace ulvex::native {
namespace {

// One segment's input to a walk. Rows lie one after another in the record, so the degree k
// coefficient of row j is record[j * count + (count - 1 - k)]: with four coefficients, degree 3 of
// row 1 is record[4].
struct Located {
    const double* record;  // highest degree first
    std::size_t count;     // coefficients
    double s;
};

// Row j of every segment: b_k = ((b_{k+1} * 2s) + a_k) - b_{k+2} from the
// longest series' top degree down, a_k = 0 above a segment's own degree, then
// ((b_1 * s) + a_0) - b_2. The rows of all segments are independent chains, so
// the loop over them is what the processor overlaps.
template <std::size_t Segments, std::size_t Rows>
void walk_baseline(const Located* at, std::size_t top, double (*values)[Rows]) {
    double b1[Segments][Rows] = {};
    double b2[Segments][Rows] = {};
    // The index is unsigned, so top must be at least 1 or top - 1 wraps; of_segment ensures this
    // by refusing single coefficients. Degree 0 is left to the last loop because it multiplies by
    // s, not 2s.
    for (std::size_t k = top - 1; k >= 1; --k) {
        for (std::size_t i = 0; i < Segments; ++i) {
            const double two_s = at[i].s + at[i].s;
            const std::size_t n = at[i].count;
            for (std::size_t j = 0; j < Rows; ++j) {
                // With top 5 and a segment of three coefficients, k = 4 and 3 give 0.0, then k = 2
                // and 1 read the row's first two entries.
                const double a = k < n ? at[i].record[j * n + (n - 1 - k)] : 0.0;
                const double bk = ((b1[i][j] * two_s) + a) - b2[i][j];
                b2[i][j] = b1[i][j];
                b1[i][j] = bk;
            }
        }
    }
    for (std::size_t i = 0; i < Segments; ++i) {
        const std::size_t n = at[i].count;
        for (std::size_t j = 0; j < Rows; ++j) {
            // For coefficients 3, 2, 1 at s = 0.5 the loop leaves b_1 = 5 and b_2 = 3, and this
            // gives 5 * 0.5 + 1 - 3 = 0.5.
            values[i][j] = ((b1[i][j] * at[i].s) + at[i].record[j * n + (n - 1)]) - b2[i][j];
        }
    }
}

#ifdef ULVEX_HAVE_X86_LANES
// The same walk with rows 0-3 of a segment in one vector and rows 4-5 in a half
// vector (row 5 idle for five rows): each lane does the scalar operations.
template <std::size_t Segments, std::size_t Rows>
__attribute__((target("avx2"))) void walk_avx2(const Located* at, std::size_t top, double (*values)[Rows]) {
    __m256d b1[Segments], b2[Segments], two_s[Segments];
    __m128d c1[Segments], c2[Segments], two_s2[Segments];
    for (std::size_t i = 0; i < Segments; ++i) {
        b1[i] = b2[i] = _mm256_setzero_pd();
        c1[i] = c2[i] = _mm_setzero_pd();
        two_s[i] = _mm256_set1_pd(at[i].s + at[i].s);
        two_s2[i] = _mm_set1_pd(at[i].s + at[i].s);
    }
    for (std::size_t k = top - 1; k >= 1; --k) {
        for (std::size_t i = 0; i < Segments; ++i) {
            const std::size_t n = at[i].count;
            __m256d a = _mm256_setzero_pd();
            __m128d a2 = _mm_setzero_pd();
            // Above the segment's degree the offset n - 1 - k would wrap, so the record is not
            // touched and the zero vectors stand in.
            if (k < n) {
                const double* r = at[i].record + (n - 1 - k);
                // The set intrinsic takes its highest lane first, so row 0 lands in lane 0 and the
                // final store writes the rows in order. Reading r[3 * n] needs at least four rows;
                // walk_any sends three-row segments elsewhere.
                a = _mm256_set_pd(r[3 * n], r[2 * n], r[n], r[0]);
                if constexpr (Rows == 6) {
                    a2 = _mm_set_pd(r[5 * n], r[4 * n]);
                } else if constexpr (Rows == 5) {
                    a2 = _mm_set_pd(0.0, r[4 * n]);
                }
            }
            const __m256d bk = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1[i], two_s[i]), a), b2[i]);
            b2[i] = b1[i];
            b1[i] = bk;
            if constexpr (Rows > 4) {
                const __m128d ck = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(c1[i], two_s2[i]), a2), c2[i]);
                c2[i] = c1[i];
                c1[i] = ck;
            }
        }
    }
    for (std::size_t i = 0; i < Segments; ++i) {
        const std::size_t n = at[i].count;
        const double* r = at[i].record + (n - 1);
        const __m256d s = _mm256_set1_pd(at[i].s);
        const __m256d a0 = _mm256_set_pd(r[3 * n], r[2 * n], r[n], r[0]);
        _mm256_storeu_pd(values[i], _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1[i], s), a0), b2[i]));
        if constexpr (Rows > 4) {
            // With five rows, values[i] has a single slot left, and storing both lanes directly
            // would overwrite row 0 of the next segment. The buffer lets the loop copy just the
            // rows that exist.
            alignas(16) double rest[2];
            const __m128d s2 = _mm_set1_pd(at[i].s);
            const __m128d c0 = Rows == 6 ? _mm_set_pd(r[5 * n], r[4 * n]) : _mm_set_pd(0.0, r[4 * n]);
            _mm_store_pd(rest, _mm_sub_pd(_mm_add_pd(_mm_mul_pd(c1[i], s2), c0), c2[i]));
            for (std::size_t j = 4; j < Rows; ++j) {
                values[i][j] = rest[j - 4];
            }
        }
    }
}

// Segments of three rows (x, y, z) in the lane form of ephemeris/chebyshev.hpp,
// as their evaluators give them: b_k = a_k + ((2s * b_{k+1}) - b_{k+2}), value
// a_0 + ((s * b_1) - b_2), one vector per segment with the fourth lane idle.
// Padding steps (a_k = 0 above a segment's degree) leave b at +0.
template <std::size_t Segments>
__attribute__((target("avx2"))) void walk_xyz_lanes_avx2(const Located* at, std::size_t top, double (*values)[3]) {
    __m256d b1[Segments], b2[Segments], two_s[Segments];
    for (std::size_t i = 0; i < Segments; ++i) {
        b1[i] = b2[i] = _mm256_setzero_pd();
        two_s[i] = _mm256_set1_pd(at[i].s + at[i].s);
    }
    for (std::size_t k = top - 1; k >= 1; --k) {
        for (std::size_t i = 0; i < Segments; ++i) {
            const std::size_t n = at[i].count;
            __m256d a = _mm256_setzero_pd();
            if (k < n) {
                const double* r = at[i].record + (n - 1 - k);
                // The record has three rows here, so r[3 * n] would lie beyond them; the idle lane
                // takes zero instead.
                a = _mm256_set_pd(0.0, r[2 * n], r[n], r[0]);
            }
            // The difference is formed before a is added, unlike in walk_avx2. The two groupings
            // can round differently in the last bits, so they must not be interchanged.
            const __m256d bk = _mm256_add_pd(a, _mm256_sub_pd(_mm256_mul_pd(two_s[i], b1[i]), b2[i]));
            b2[i] = b1[i];
            b1[i] = bk;
        }
    }
    for (std::size_t i = 0; i < Segments; ++i) {
        const std::size_t n = at[i].count;
        const double* r = at[i].record + (n - 1);
        const __m256d s = _mm256_set1_pd(at[i].s);
        const __m256d a0 = _mm256_set_pd(0.0, r[2 * n], r[n], r[0]);
        alignas(32) double out[4];
        _mm256_store_pd(out, _mm256_add_pd(a0, _mm256_sub_pd(_mm256_mul_pd(s, b1[i]), b2[i])));
        for (std::size_t j = 0; j < 3; ++j) {
            values[i][j] = out[j];
        }
    }
}
#endif

// Turns the run-time segment count into a template argument: the function starts at Segments = 1
// and calls itself with one more until the two agree, so a count of 3 passes through 1 and 2. The
// recursion ends at kMaxSegments without comparing again, so callers must pass a count from 1 to
// that limit.
template <std::size_t Rows, std::size_t Segments = 1>
void walk_any(std::size_t segments, const Located* at, std::size_t top, double (*values)[Rows]) {
    if constexpr (Segments < ChebyshevChain::kMaxSegments) {
        if (segments != Segments) {
            walk_any<Rows, Segments + 1>(segments, at, top, values);
            return;
        }
    }
#ifdef ULVEX_HAVE_X86_LANES
    if (runtime_avx2_available()) {
        // Three rows take the lane form, as a segment of three components
        // evaluates them; the scalar form is theirs without AVX2 too.
        if constexpr (Rows == 3) {
            walk_xyz_lanes_avx2<Segments>(at, top, values);
        } else {
            walk_avx2<Segments, Rows>(at, top, values);
        }
        return;
    }
#endif
    walk_baseline<Segments, Rows>(at, top, values);
}

}  // namespace

std::shared_ptr<const ChebyshevChain> ChebyshevChain::of_segment(const ChebyshevSegment& segment) {
    if (segment.component_count() < 3 || segment.coefficient_count() < 2 ||
        segment.order() != CoefficientOrder::Descending) {
        return nullptr;
    }
    auto chain = std::make_shared<ChebyshevChain>();
    chain->segments_.push_back(&segment);
    // The operation in a segment step is only a filler; combine_program reads it for combining
    // steps alone.
    chain->program_.push_back({true, 0, Combination::Sum});
    chain->rows_ = static_cast<std::size_t>(segment.component_count());
    return chain;
}

std::shared_ptr<const ChebyshevChain> ChebyshevChain::combined(const std::shared_ptr<const ChebyshevChain>& first,
                                                               const std::shared_ptr<const ChebyshevChain>& second,
                                                               Combination op) {
    // Operands of different widths differ in the slots only the wider fills.
    if (!first || !second || first->rows_ != second->rows_ ||
        first->segments_.size() + second->segments_.size() > kMaxSegments) {
        return nullptr;
    }
    // The copy leaves first unchanged for its other holders. Its segments stay in front of
    // second's, which fixes whose coverage error is thrown first.
    auto chain = std::make_shared<ChebyshevChain>(*first);
    const std::size_t offset = first->segments_.size();
    chain->segments_.insert(chain->segments_.end(), second->segments_.begin(), second->segments_.end());
    for (Step step : second->program_) {
        // Second's segments now sit behind first's, so its indices shift. Joining A - B with C + D
        // gives segments A B C D, and second's steps 0 and 1 become 2 and 3.
        step.segment += offset;
        chain->program_.push_back(step);
    }
    chain->program_.push_back({false, 0, op});
    return chain;
}

namespace {

// Fills one entry of at per segment and returns the largest coefficient count, from which the
// walks start. Every segment is located before any is walked, so an epoch outside coverage throws
// before any value is computed.
std::size_t locate_all(const std::vector<const ChebyshevSegment*>& segments, double t, Located* at) {
    std::size_t top = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::optional<ChebyshevSegment::RecordLocation> where = segments[i]->locate_epoch(t);
        if (!where) {
            throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
        }
        at[i] = {segments[i]->record(*where), static_cast<std::size_t>(segments[i]->coefficient_count()),
                 segments[i]->normalised_time(*where)};
        top = std::max(top, at[i].count);
    }
    return top;
}

}  // namespace

template <std::size_t Rows>
void ChebyshevChain::combine(const double (*values)[Rows], double* out) const {
    combine_program<Rows>(program_, values, out);
}

template <std::size_t Rows>
void ChebyshevChain::combine_program(const std::vector<Step>& program, const double (*values)[Rows], double* out) {
    // Only segment steps push, and a chain has at most kMaxSegments of them, so the stack is deep
    // enough. This holds for a Pair too, since each of its programs keeps the step count of its
    // own chain.
    double stack[kMaxSegments][Rows];
    std::size_t depth = 0;
    for (const Step& step : program) {
        if (step.is_segment) {
            std::copy(values[step.segment], values[step.segment] + Rows, stack[depth++]);
            continue;
        }
        // The operand pushed earlier is the left one, which matters for differences. The result
        // replaces it in place: values 7, 2 and 1 under the steps 0, 1, minus, 2, plus go from 7 -
        // 2 = 5 to 5 + 1 = 6.
        double* a = stack[depth - 2];
        const double* b = stack[depth - 1];
        for (std::size_t j = 0; j < Rows; ++j) {
            a[j] = step.op == Combination::Sum ? a[j] + b[j] : a[j] - b[j];
        }
        --depth;
    }
    std::copy(stack[0], stack[0] + Rows, out);
}

Vec3 ChebyshevChain::position(double t) const {
    Located at[kMaxSegments];
    const std::size_t top = locate_all(segments_, t, at);
    // Three-row segments need their own walk, since with AVX2 it groups the recurrence differently
    // from the four-row one.
    if (rows_ == 3) {
        double values[kMaxSegments][3];
        walk_any<3>(segments_.size(), at, top, values);
        double out[3];
        combine<3>(values, out);
        return {out[0], out[1], out[2]};
    }
    // Four rows: one vector of each segment's walk; the fourth is dropped.
    double values[kMaxSegments][4];
    walk_any<4>(segments_.size(), at, top, values);
    double out[4];
    combine<4>(values, out);
    return {out[0], out[1], out[2]};
}

StateVector ChebyshevChain::state(double t) const {
    if (rows_ == 3) {
        const Vec3 p = position(t);
        StateVector result;
        result.v = {p.x, p.y, p.z, 0.0, 0.0, 0.0};
        return result;
    }
    Located at[kMaxSegments];
    const std::size_t top = locate_all(segments_, t, at);
    // The slots start at zero and combine writes only as many as there are rows, so five rows
    // leave the last slot at 0 and four leave the last two.
    StateVector result;
    if (rows_ == 6) {
        double values[kMaxSegments][6];
        walk_any<6>(segments_.size(), at, top, values);
        combine<6>(values, result.v.data());
    } else if (rows_ == 5) {
        double values[kMaxSegments][5];
        walk_any<5>(segments_.size(), at, top, values);
        combine<5>(values, result.v.data());
    } else {
        double values[kMaxSegments][4];
        walk_any<4>(segments_.size(), at, top, values);
        combine<4>(values, result.v.data());
    }
    return result;
}

// Merges the segment lists by pointer and rewrites second's steps to index the merged list. With
// first over A, B and second over C, B, the list becomes A, B, C and second's indices 0 and 1
// become 2 and 1. First's program needs no rewriting because its list is copied unchanged to the
// front.
std::shared_ptr<const ChebyshevChain::Pair> ChebyshevChain::Pair::of(
    const std::shared_ptr<const ChebyshevChain>& first, const std::shared_ptr<const ChebyshevChain>& second) {
    if (!first || !second || first->rows_ != second->rows_) {
        return nullptr;
    }
    auto pair = std::make_shared<Pair>();
    pair->rows_ = first->rows_;
    pair->segments_ = first->segments_;
    pair->first_ = first->program_;
    for (Step step : second->program_) {
        if (step.is_segment) {
            const ChebyshevSegment* segment = second->segments_[step.segment];
            const auto known = std::find(pair->segments_.begin(), pair->segments_.end(), segment);
            // For a new segment known is the end iterator, so the index equals the current size,
            // the very place push_back fills next. It must be taken before the push, which may
            // invalidate known.
            step.segment = static_cast<std::size_t>(known - pair->segments_.begin());
            if (known == pair->segments_.end()) {
                pair->segments_.push_back(segment);
            }
        }
        pair->second_.push_back(step);
    }
    // Checked after merging, so shared segments do not count twice: two chains of five segments
    // with two in common make eight and still fit.
    if (pair->segments_.size() > kMaxSegments) {
        return nullptr;
    }
    return pair;
}

std::pair<Vec3, Vec3> ChebyshevChain::Pair::positions(double t) const {
    Located at[kMaxSegments];
    const std::size_t top = locate_all(segments_, t, at);
    // Four slots, because combine_program writes a full row count and the wider branch uses four;
    // the fourth is not returned.
    double a[4];
    double b[4];
    if (rows_ == 3) {
        double values[kMaxSegments][3];
        walk_any<3>(segments_.size(), at, top, values);
        combine_program<3>(first_, values, a);
        combine_program<3>(second_, values, b);
    } else {
        double values[kMaxSegments][4];
        walk_any<4>(segments_.size(), at, top, values);
        combine_program<4>(first_, values, a);
        combine_program<4>(second_, values, b);
    }
    return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
}

}  // namespace ulvex::native
