#include "evaluators/chebyshev_chain.hpp"

#include <algorithm>
#include <stdexcept>

#include "numeric/cpu_features.hpp"
#include "time/time_constants.hpp"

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
    for (std::size_t k = top - 1; k >= 1; --k) {
        for (std::size_t i = 0; i < Segments; ++i) {
            const double two_s = at[i].s + at[i].s;
            const std::size_t n = at[i].count;
            for (std::size_t j = 0; j < Rows; ++j) {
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
            values[i][j] = ((b1[i][j] * at[i].s) + at[i].record[j * n + (n - 1)]) - b2[i][j];
        }
    }
}

#ifdef ULVEX_HAVE_X86_LANES
// The same walk with rows 0-3 of a segment in one vector and rows 4-5 in a half
// vector (row 5 idle for five rows): each lane does the scalar operations. With
// Row2, Row3 = 3, 4 and four rows, the one vector holds rows 0, 1, 3 and 4
// instead (x, y and their rates: the plane of the longitude and its rate).
template <std::size_t Segments, std::size_t Rows, std::size_t Row2, std::size_t Row3>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void walk_avx2_body(const Located* at, std::size_t top,
                                                                                  double (*values)[Rows]) {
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
            if (k < n) {
                const double* r = at[i].record + (n - 1 - k);
                a = _mm256_set_pd(r[Row3 * n], r[Row2 * n], r[n], r[0]);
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
        const __m256d a0 = _mm256_set_pd(r[Row3 * n], r[Row2 * n], r[n], r[0]);
        _mm256_storeu_pd(values[i], _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1[i], s), a0), b2[i]));
        if constexpr (Rows > 4) {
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
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void walk_xyz_lanes_body(const Located* at,
                                                                                       std::size_t top,
                                                                                       double (*values)[3]) {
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
                a = _mm256_set_pd(0.0, r[2 * n], r[n], r[0]);
            }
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

// Epochs walked side by side: one per lane of an AVX2 vector.
constexpr std::size_t kLanes = 4;

#ifdef ULVEX_HAVE_X86_LANES
// The coefficient a row reads at offset c of every lane's record, as one vector.
// The epochs of a block ascend, so the lanes' records come in runs; where a
// segment's lanes hold at most two records, lanes 0 .. m - 1 the first and the
// rest the second, the vector is a blend of the two records' values instead of
// four loads and three shuffles. The same values either way.
struct LaneRecords {
    const double* first;
    const double* second;
    __m256d from_first;  // all bits set in the lanes of the first record
};

// The lanes' records as at most two runs, or false.
__attribute__((target("avx2"))) inline bool two_runs(const Located* e, LaneRecords& out) {
    std::size_t m = 1;
    while (m < kLanes && e[m].record == e[0].record) {
        ++m;
    }
    for (std::size_t k = m + 1; k < kLanes; ++k) {
        if (e[k].record != e[m].record) {
            return false;
        }
    }
    out.first = e[0].record;
    out.second = e[kLanes - 1].record;
    out.from_first = _mm256_castsi256_pd(_mm256_set_epi64x(m > 3 ? -1 : 0, m > 2 ? -1 : 0, m > 1 ? -1 : 0, -1));
    return true;
}

// Step k of row j of segment i (coefficient offset off) of walk_epochs_body;
// Blended reads the coefficients as LaneRecords blends, else lane by lane (one
// load where all lanes share a record).
template <std::size_t R, bool LaneForm, bool Blended>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void walk_row_step(const Located* e,
                                                                                 const LaneRecords& runs, std::size_t n,
                                                                                 bool shared, __m256d two_s,
                                                                                 std::size_t j, std::size_t off,
                                                                                 __m256d& b1, __m256d& b2) {
    const std::size_t c = j * n + off;
    __m256d a;
    if constexpr (Blended) {
        a = _mm256_blendv_pd(_mm256_broadcast_sd(runs.second + c), _mm256_broadcast_sd(runs.first + c),
                             runs.from_first);
    } else {
        a = shared ? _mm256_broadcast_sd(e[0].record + c)
                   : _mm256_set_pd(e[3].record[c], e[2].record[c], e[1].record[c], e[0].record[c]);
    }
    __m256d bk;
    if constexpr (LaneForm) {
        bk = _mm256_add_pd(a, _mm256_sub_pd(_mm256_mul_pd(two_s, b1), b2));
    } else {
        bk = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1, two_s), a), b2);
    }
    b2 = b1;
    b1 = bk;
}

// Step k of every row I .. Segments * R - 1 (row I % R of segment I / R), each
// segment's only where k lies below its coefficient count unless Every says
// that all do. Unrolled at compile time, so that every running value can keep
// a register rather than a slot of an array in memory.
template <std::size_t I, std::size_t Segments, std::size_t R, bool LaneForm, bool Blended, bool Every>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void walk_rows_step(
    const Located (*at)[kLanes], const LaneRecords* runs, const std::size_t* n, const bool* shared,
    const __m256d* two_s, std::size_t k, __m256d (*b1)[R], __m256d (*b2)[R]) {
    if constexpr (I < Segments * R) {
        constexpr std::size_t i = I / R;
        constexpr std::size_t j = I % R;
        if (Every || k < n[i]) {
            walk_row_step<R, LaneForm, Blended>(at[i], runs[i], n[i], shared[i], two_s[i], j, n[i] - 1 - k, b1[i][j],
                                                b2[i][j]);
        }
        walk_rows_step<I + 1, Segments, R, LaneForm, Blended, Every>(at, runs, n, shared, two_s, k, b1, b2);
    }
}

// The recurrence steps k = top - 1 .. 1 of walk_epochs_body: those above some
// segment's degree, then those every segment takes.
template <std::size_t Segments, std::size_t R, bool LaneForm, bool Blended>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void walk_epochs_steps(
    const Located (*at)[kLanes], const LaneRecords* runs, const std::size_t* n, const bool* shared,
    const __m256d* two_s, std::size_t top, __m256d (*b1)[R], __m256d (*b2)[R]) {
    const std::size_t common = *std::min_element(n, n + Segments);
    std::size_t k = top - 1;
    for (; k >= 1 && k >= common; --k) {
        walk_rows_step<0, Segments, R, LaneForm, Blended, false>(at, runs, n, shared, two_s, k, b1, b2);
    }
    for (; k >= 1; --k) {
        walk_rows_step<0, Segments, R, LaneForm, Blended, true>(at, runs, n, shared, two_s, k, b1, b2);
    }
}

// R rows of every segment at kLanes epochs, one vector per row holding that row
// at each epoch: each lane does exactly the operations the one-epoch walk does
// for the row (the scalar form, or the lane form of three-row segments). A
// segment's padding steps above its own degree are skipped: they leave b at +0,
// where the walk starts.
template <std::size_t Segments, std::size_t R, bool LaneForm>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void walk_epochs_body(const Located (*at)[kLanes],
                                                                                    std::size_t top,
                                                                                    double (*values)[R * kLanes]) {
    __m256d b1[Segments][R], b2[Segments][R], s[Segments], two_s[Segments];
    bool shared[Segments];
    std::size_t n[Segments];
    LaneRecords runs[Segments];
    bool blended = true;
    for (std::size_t i = 0; i < Segments; ++i) {
        const Located* e = at[i];
        n[i] = e[0].count;
        shared[i] = e[0].record == e[1].record && e[0].record == e[2].record && e[0].record == e[3].record;
        blended = two_runs(e, runs[i]) && blended;
        s[i] = _mm256_set_pd(e[3].s, e[2].s, e[1].s, e[0].s);
        two_s[i] = _mm256_set_pd(e[3].s + e[3].s, e[2].s + e[2].s, e[1].s + e[1].s, e[0].s + e[0].s);
        for (std::size_t j = 0; j < R; ++j) {
            b1[i][j] = b2[i][j] = _mm256_setzero_pd();
        }
    }
    if (blended) {
        walk_epochs_steps<Segments, R, LaneForm, true>(at, runs, n, shared, two_s, top, b1, b2);
    } else {
        walk_epochs_steps<Segments, R, LaneForm, false>(at, runs, n, shared, two_s, top, b1, b2);
    }
    for (std::size_t i = 0; i < Segments; ++i) {
        const Located* e = at[i];
        for (std::size_t j = 0; j < R; ++j) {
            const std::size_t c = j * n[i] + n[i] - 1;
            const __m256d a0 = _mm256_set_pd(e[3].record[c], e[2].record[c], e[1].record[c], e[0].record[c]);
            __m256d v;
            if constexpr (LaneForm) {
                v = _mm256_add_pd(a0, _mm256_sub_pd(_mm256_mul_pd(s[i], b1[i][j]), b2[i][j]));
            } else {
                v = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(b1[i][j], s[i]), a0), b2[i][j]);
            }
            _mm256_storeu_pd(values[i] + j * kLanes, v);
        }
    }
}

// Each kernel twice: for AVX2, and for AVX2 where AVX-512VL offers 32 vector
// registers, which keep a walk's running values out of memory. The operations,
// and so the values, are the same.
template <std::size_t Segments, std::size_t Rows, std::size_t Row2 = 2, std::size_t Row3 = 3>
__attribute__((target("avx2"))) void walk_avx2(const Located* at, std::size_t top, double (*values)[Rows]) {
    walk_avx2_body<Segments, Rows, Row2, Row3>(at, top, values);
}
template <std::size_t Segments, std::size_t Rows, std::size_t Row2 = 2, std::size_t Row3 = 3>
__attribute__((target("avx2,avx512f,avx512vl"))) void walk_avx2_vl(const Located* at, std::size_t top,
                                                                   double (*values)[Rows]) {
    walk_avx2_body<Segments, Rows, Row2, Row3>(at, top, values);
}
template <std::size_t Segments>
__attribute__((target("avx2"))) void walk_xyz_lanes_avx2(const Located* at, std::size_t top, double (*values)[3]) {
    walk_xyz_lanes_body<Segments>(at, top, values);
}
template <std::size_t Segments>
__attribute__((target("avx2,avx512f,avx512vl"))) void walk_xyz_lanes_vl(const Located* at, std::size_t top,
                                                                        double (*values)[3]) {
    walk_xyz_lanes_body<Segments>(at, top, values);
}
template <std::size_t Segments, std::size_t R, bool LaneForm>
__attribute__((target("avx2"))) void walk_epochs_avx2(const Located (*at)[kLanes], std::size_t top,
                                                      double (*values)[R * kLanes]) {
    walk_epochs_body<Segments, R, LaneForm>(at, top, values);
}
template <std::size_t Segments, std::size_t R, bool LaneForm>
__attribute__((target("avx2,avx512f,avx512vl"))) void walk_epochs_vl(const Located (*at)[kLanes], std::size_t top,
                                                                     double (*values)[R * kLanes]) {
    walk_epochs_body<Segments, R, LaneForm>(at, top, values);
}

template <std::size_t R, bool LaneForm, std::size_t Segments = 1>
void walk_epochs_any(std::size_t segments, const Located (*at)[kLanes], std::size_t top, double (*values)[R * kLanes]) {
    if constexpr (Segments < ChebyshevChain::kMaxSegments) {
        if (segments != Segments) {
            walk_epochs_any<R, LaneForm, Segments + 1>(segments, at, top, values);
            return;
        }
    }
    if (runtime_avx512vl_available()) {
        walk_epochs_vl<Segments, R, LaneForm>(at, top, values);
    } else {
        walk_epochs_avx2<Segments, R, LaneForm>(at, top, values);
    }
}
#endif

#ifdef ULVEX_HAVE_X86_LANES
// Rows 0, 1, 3 and 4 of every segment (AVX2 only).
template <std::size_t Segments = 1>
void walk_planar_any(std::size_t segments, const Located* at, std::size_t top, double (*values)[4]) {
    if constexpr (Segments < ChebyshevChain::kMaxSegments) {
        if (segments != Segments) {
            walk_planar_any<Segments + 1>(segments, at, top, values);
            return;
        }
    }
    if (runtime_avx512vl_available()) {
        walk_avx2_vl<Segments, 4, 3, 4>(at, top, values);
    } else {
        walk_avx2<Segments, 4, 3, 4>(at, top, values);
    }
}
#endif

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
        const bool wide = runtime_avx512vl_available();
        if constexpr (Rows == 3) {
            wide ? walk_xyz_lanes_vl<Segments>(at, top, values) : walk_xyz_lanes_avx2<Segments>(at, top, values);
        } else {
            wide ? walk_avx2_vl<Segments, Rows>(at, top, values) : walk_avx2<Segments, Rows>(at, top, values);
        }
        return;
    }
#endif
    walk_baseline<Segments, Rows>(at, top, values);
}

[[noreturn]] void throw_outside_coverage() {
    throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
}

[[gnu::always_inline]] inline Located located(const ChebyshevSegment& segment, double t) {
    const std::optional<ChebyshevSegment::RecordLocation> where = segment.locate_epoch(t);
    if (!where) {
        throw_outside_coverage();
    }
    return {segment.record(*where), static_cast<std::size_t>(segment.coefficient_count()),
            segment.normalised_time(*where)};
}

using SegmentSplit = ChebyshevChain::SegmentSplit;

// The split's +0.0 segments at epochs t[0 .. epochs): each must cover them all
// (else the coverage error), and their slots hold +0.0.
template <std::size_t Width>
void zero_segments(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split, const double* t,
                   std::size_t epochs, double (*slots)[Width]) {
    for (std::size_t k = 0; k < split.zero_count; ++k) {
        for (std::size_t e = 0; e < epochs; ++e) {
            if (!segments[split.zero[k]]->covers_epoch(t[e])) {
                throw_outside_coverage();
            }
        }
        std::fill(slots[split.zero[k]], slots[split.zero[k]] + Width, 0.0);
    }
}

// The walked segments' values, in walking order, into their segments' slots.
template <std::size_t Width>
void scatter_walked(const SegmentSplit& split, const double (*values)[Width], double (*slots)[Width]) {
    // A split never holds more than kMaxSegments; the bound tells the compiler so.
    const std::size_t count = std::min(split.walked_count, ChebyshevChain::kMaxSegments);
    for (std::size_t k = 0; k < count; ++k) {
        std::copy(values[k], values[k] + Width, slots[split.walked[k]]);
    }
}

// Every segment's Rows values at t in its slot (slots[i] for segment i), by
// walk (walk_any<Rows> unless told otherwise).
template <std::size_t Rows, class Walk = decltype(&walk_any<Rows>)>
void segment_values(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split, double t,
                    double (*slots)[Rows], Walk walk = &walk_any<Rows>) {
    Located at[ChebyshevChain::kMaxSegments];
    std::size_t top = 0;
    for (std::size_t k = 0; k < split.walked_count; ++k) {
        at[k] = located(*segments[split.walked[k]], t);
        top = std::max(top, at[k].count);
    }
    zero_segments(segments, split, &t, 1, slots);
    if (split.walked_count == 0) {
        return;
    }
    double values[ChebyshevChain::kMaxSegments][Rows];
    walk(split.walked_count, at, top, values);
    scatter_walked(split, values, slots);
}

// segment_values at two epochs in one walk, each epoch's segments walked as
// further segments: twice the independent chains for the processor to overlap.
// Nothing is done (false) when that would walk more than kMaxSegments segments.
template <std::size_t Rows, class Walk>
bool segment_values_at_two_epochs(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split,
                                  const double* t, double (*slots0)[Rows], double (*slots1)[Rows], Walk walk) {
    if (2 * split.walked_count > ChebyshevChain::kMaxSegments) {
        return false;
    }
    Located at[ChebyshevChain::kMaxSegments];
    std::size_t top = 0;
    for (std::size_t e = 0; e < 2; ++e) {
        for (std::size_t k = 0; k < split.walked_count; ++k) {
            Located& here = at[e * split.walked_count + k];
            here = located(*segments[split.walked[k]], t[e]);
            top = std::max(top, here.count);
        }
    }
    zero_segments(segments, split, t, 1, slots0);
    zero_segments(segments, split, t + 1, 1, slots1);
    if (split.walked_count == 0) {
        return true;
    }
    double values[ChebyshevChain::kMaxSegments][Rows];
    walk(2 * split.walked_count, at, top, values);
    scatter_walked(split, values, slots0);
    scatter_walked(split, values + split.walked_count, slots1);
    return true;
}

#ifdef ULVEX_HAVE_X86_LANES
// located at kLanes epochs, the arithmetic of locate_epoch and normalised_time in
// AVX2 lanes (the same correctly rounded operations, so the same records and
// normalised times); an epoch outside the records goes to located, which throws.
__attribute__((target("avx2"))) void located_at_epochs(const ChebyshevSegment& segment, const double* t, Located* out) {
    const __m256d jd = _mm256_loadu_pd(t);
    const __m256d intlen = _mm256_set1_pd(segment.record_seconds());
    const __m256d d = _mm256_sub_pd(
        _mm256_mul_pd(_mm256_sub_pd(jd, _mm256_set1_pd(kJ2000JulianDate)), _mm256_set1_pd(kSecondsPerDay)),
        _mm256_set1_pd(segment.init_seconds()));
    const double records = static_cast<double>(segment.record_count());
    const __m256d span = _mm256_set1_pd(records * segment.record_seconds());
    const __m256d inside =
        _mm256_and_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd(d, span, _CMP_LE_OQ));
    if (_mm256_movemask_pd(inside) != 0xF) {
        for (std::size_t e = 0; e < kLanes; ++e) {
            out[e] = located(segment, t[e]);
        }
        return;
    }
    const __m256d g = _mm256_floor_pd(_mm256_div_pd(d, intlen));
    const __m256d last = _mm256_set1_pd(records - 1.0);
    const __m256d index = _mm256_blendv_pd(g, last, _mm256_cmp_pd(g, _mm256_set1_pd(records), _CMP_GE_OQ));
    const __m256d offset = _mm256_sub_pd(d, _mm256_mul_pd(index, intlen));
    const __m256d s =
        _mm256_sub_pd(_mm256_mul_pd(_mm256_div_pd(offset, intlen), _mm256_set1_pd(2.0)), _mm256_set1_pd(1.0));
    alignas(32) double indices[kLanes];
    alignas(32) double times[kLanes];
    _mm256_store_pd(indices, index);
    _mm256_store_pd(times, s);
    const auto count = static_cast<std::size_t>(segment.coefficient_count());
    const double* base = segment.record({0, 0.0});
    const std::size_t stride = static_cast<std::size_t>(segment.component_count()) * count;
    for (std::size_t e = 0; e < kLanes; ++e) {
        out[e] = {base + static_cast<std::size_t>(indices[e]) * stride, count, times[e]};
    }
}

// The same at kLanes epochs: slot i holds segment i's row j at lane e in
// element j * kLanes + e.
template <std::size_t R, bool LaneForm>
void segment_values_at_epochs(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split,
                              const double* t, double (*slots)[R * kLanes]) {
    Located at[ChebyshevChain::kMaxSegments][kLanes];
    std::size_t top = 0;
    for (std::size_t k = 0; k < split.walked_count; ++k) {
        located_at_epochs(*segments[split.walked[k]], t, at[k]);
        top = std::max(top, at[k][0].count);
    }
    zero_segments(segments, split, t, kLanes, slots);
    if (split.walked_count == 0) {
        return;
    }
    double values[ChebyshevChain::kMaxSegments][R * kLanes];
    walk_epochs_any<R, LaneForm>(split.walked_count, at, top, values);
    scatter_walked(split, values, slots);
}

// The epochs i .. i + kLanes - 1 of t, the last real one repeated where count
// ends first (its lanes are evaluated and dropped).
void lane_epochs(const double* t, std::size_t i, std::size_t count, double* lanes) {
    for (std::size_t e = 0; e < kLanes; ++e) {
        lanes[e] = t[std::min(i + e, count - 1)];
    }
}

// Rows 0 and 1 (x and y) of every segment at the epochs of t, kLanes at a time,
// in the form of rows-component segments; use(i, lanes, slots) takes each group
// from epoch i on, of which lanes are real.
template <std::size_t Slots, class Use>
void planar_lanes(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split, std::size_t rows,
                  const double* t, std::size_t count, Use use) {
    for (std::size_t i = 0; i < count; i += kLanes) {
        double lanes[kLanes];
        lane_epochs(t, i, count, lanes);
        double slots[Slots][2 * kLanes];
        if (rows == 3) {
            segment_values_at_epochs<2, true>(segments, split, lanes, slots);
        } else {
            segment_values_at_epochs<2, false>(segments, split, lanes, slots);
        }
        use(i, std::min(kLanes, count - i), slots);
    }
}

// x and y of a result slot's lanes into out[i ...].
void copy_planar(const double* slot, std::size_t i, std::size_t lanes, double (*out)[2]) {
    for (std::size_t e = 0; e < lanes; ++e) {
        out[i + e][0] = slot[e];
        out[i + e][1] = slot[kLanes + e];
    }
}
#endif

}  // namespace

ChebyshevChain::Compiled ChebyshevChain::compile(const std::vector<Step>& program, std::size_t first_free_slot) {
    Compiled compiled;
    std::size_t stack[kMaxSegments];
    std::size_t depth = 0;
    std::size_t next = first_free_slot;
    for (const Step& step : program) {
        if (step.is_segment) {
            stack[depth++] = step.segment;
            continue;
        }
        const std::size_t target = next++;
        compiled.operations.push_back({static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(stack[depth - 2]),
                                       static_cast<std::uint8_t>(stack[depth - 1]), step.op});
        depth -= 2;
        stack[depth++] = target;
    }
    compiled.result = stack[0];
    return compiled;
}

ChebyshevChain::SegmentSplit ChebyshevChain::split_of(const std::vector<const ChebyshevSegment*>& segments) {
    SegmentSplit split;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i]->all_zero()) {
            split.zero[split.zero_count++] = static_cast<std::uint8_t>(i);
        } else {
            split.walked[split.walked_count++] = static_cast<std::uint8_t>(i);
        }
    }
    return split;
}

void ChebyshevChain::compile_program() {
    split_ = split_of(segments_);
    compiled_ = compile(program_, segments_.size());
}

namespace {

// The operations in order, slot by slot: the composites' own sums and differences.
template <std::size_t Width, class Operations>
void run_operations(const Operations& operations, double (*slots)[Width]) {
    for (const auto& operation : operations) {
        double* out = slots[operation.target];
        const double* x = slots[operation.first];
        const double* y = slots[operation.second];
        if (operation.op == ChebyshevChain::Combination::Sum) {
            for (std::size_t j = 0; j < Width; ++j) {
                out[j] = x[j] + y[j];
            }
        } else {
            for (std::size_t j = 0; j < Width; ++j) {
                out[j] = x[j] - y[j];
            }
        }
    }
}

}  // namespace

std::shared_ptr<const ChebyshevChain> ChebyshevChain::of_segment(const ChebyshevSegment& segment) {
    if (segment.component_count() < 3 || segment.coefficient_count() < 2 ||
        segment.order() != CoefficientOrder::Descending) {
        return nullptr;
    }
    auto chain = std::make_shared<ChebyshevChain>();
    chain->segments_.push_back(&segment);
    chain->program_.push_back({true, 0, Combination::Sum});
    chain->rows_ = static_cast<std::size_t>(segment.component_count());
    chain->compile_program();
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
    auto chain = std::make_shared<ChebyshevChain>(*first);
    const std::size_t offset = first->segments_.size();
    chain->segments_.insert(chain->segments_.end(), second->segments_.begin(), second->segments_.end());
    for (Step step : second->program_) {
        step.segment += offset;
        chain->program_.push_back(step);
    }
    chain->program_.push_back({false, 0, op});
    chain->compile_program();
    return chain;
}

Vec3 ChebyshevChain::position(double t) const {
    if (rows_ == 3) {
        double slots[kMaxSlots][3];
        segment_values<3>(segments_, split_, t, slots);
        run_operations<3>(compiled_.operations, slots);
        const double* out = slots[compiled_.result];
        return {out[0], out[1], out[2]};
    }
    // Four rows: one vector of each segment's walk; the fourth is dropped.
    double slots[kMaxSlots][4];
    segment_values<4>(segments_, split_, t, slots);
    run_operations<4>(compiled_.operations, slots);
    const double* out = slots[compiled_.result];
    return {out[0], out[1], out[2]};
}

namespace {

template <std::size_t Rows, class Compiled, std::size_t Slots>
std::pair<Vec3, Vec3> pair_positions(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split,
                                     const Compiled& first, const Compiled& second, double t,
                                     double (&slots)[Slots][Rows]) {
    segment_values<Rows>(segments, split, t, slots);
    run_operations<Rows>(first.operations, slots);
    run_operations<Rows>(second.operations, slots);
    const double* a = slots[first.result];
    const double* b = slots[second.result];
    return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
}

template <std::size_t Rows, class Compiled>
void state_rows(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split,
                const Compiled& compiled, double t, StateVector& result) {
    double slots[ChebyshevChain::kMaxSlots][Rows];
    segment_values<Rows>(segments, split, t, slots);
    run_operations<Rows>(compiled.operations, slots);
    std::copy(slots[compiled.result], slots[compiled.result] + Rows, result.v.data());
}

}  // namespace

StateVector ChebyshevChain::state(double t) const {
    if (rows_ == 3) {
        const Vec3 p = position(t);
        StateVector result;
        result.v = {p.x, p.y, p.z, 0.0, 0.0, 0.0};
        return result;
    }
    StateVector result;
    if (rows_ == 6) {
        state_rows<6>(segments_, split_, compiled_, t, result);
    } else if (rows_ == 5) {
        state_rows<5>(segments_, split_, compiled_, t, result);
    } else {
        state_rows<4>(segments_, split_, compiled_, t, result);
    }
    return result;
}

void ChebyshevChain::planar_positions(const double* t, std::size_t count, double (*out)[2]) const {
#ifdef ULVEX_HAVE_X86_LANES
    if (runtime_avx2_available()) {
        planar_lanes<kMaxSlots>(segments_, split_, rows_, t, count,
                                [&](std::size_t i, std::size_t lanes, double (*slots)[2 * kLanes]) {
                                    run_operations<2 * kLanes>(compiled_.operations, slots);
                                    copy_planar(slots[compiled_.result], i, lanes, out);
                                });
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 p = position(t[i]);
        out[i][0] = p.x;
        out[i][1] = p.y;
    }
}

void ChebyshevChain::planar_state(double t, double* out) const {
#ifdef ULVEX_HAVE_X86_LANES
    if (rows_ >= 5 && runtime_avx2_available()) {
        double slots[kMaxSlots][4];
        segment_values<4>(segments_, split_, t, slots, &walk_planar_any<>);
        run_operations<4>(compiled_.operations, slots);
        std::copy(slots[compiled_.result], slots[compiled_.result] + 4, out);
        return;
    }
#endif
    const StateVector s = state(t);
    out[0] = s[0];
    out[1] = s[1];
    out[2] = s[3];
    out[3] = s[4];
}

void ChebyshevChain::planar_states(const double* t, std::size_t count, double (*out)[4]) const {
    std::size_t i = 0;
#ifdef ULVEX_HAVE_X86_LANES
    if (rows_ >= 5 && runtime_avx2_available()) {
        for (; i + 1 < count; i += 2) {
            double slots0[kMaxSlots][4];
            double slots1[kMaxSlots][4];
            if (!segment_values_at_two_epochs<4>(segments_, split_, t + i, slots0, slots1, walk_planar_any<>)) {
                break;
            }
            run_operations<4>(compiled_.operations, slots0);
            run_operations<4>(compiled_.operations, slots1);
            std::copy(slots0[compiled_.result], slots0[compiled_.result] + 4, out[i]);
            std::copy(slots1[compiled_.result], slots1[compiled_.result] + 4, out[i + 1]);
        }
    }
#endif
    for (; i < count; ++i) {
        planar_state(t[i], out[i]);
    }
}

std::shared_ptr<const ChebyshevChain::Pair> ChebyshevChain::Pair::of(
    const std::shared_ptr<const ChebyshevChain>& first, const std::shared_ptr<const ChebyshevChain>& second) {
    if (!first || !second || first->rows_ != second->rows_) {
        return nullptr;
    }
    auto pair = std::make_shared<Pair>();
    pair->rows_ = first->rows_;
    pair->segments_ = first->segments_;
    std::vector<Step> second_program;
    for (Step step : second->program_) {
        if (step.is_segment) {
            const ChebyshevSegment* segment = second->segments_[step.segment];
            const auto known = std::find(pair->segments_.begin(), pair->segments_.end(), segment);
            step.segment = static_cast<std::size_t>(known - pair->segments_.begin());
            if (known == pair->segments_.end()) {
                pair->segments_.push_back(segment);
            }
        }
        second_program.push_back(step);
    }
    if (pair->segments_.size() > kMaxSegments) {
        return nullptr;
    }
    // The first program's intermediate slots follow the segments; the second's
    // follow the first's, so neither overwrites what the other reads.
    pair->split_ = split_of(pair->segments_);
    pair->first_ = compile(first->program_, pair->segments_.size());
    pair->second_ = compile(second_program, pair->segments_.size() + pair->first_.operations.size());
    return pair;
}

void ChebyshevChain::Pair::planar_positions(const double* t, std::size_t count, double (*first)[2],
                                            double (*second)[2]) const {
#ifdef ULVEX_HAVE_X86_LANES
    if (runtime_avx2_available()) {
        planar_lanes<kPairSlots>(segments_, split_, rows_, t, count,
                                 [&](std::size_t i, std::size_t lanes, double (*slots)[2 * kLanes]) {
                                     run_operations<2 * kLanes>(first_.operations, slots);
                                     run_operations<2 * kLanes>(second_.operations, slots);
                                     copy_planar(slots[first_.result], i, lanes, first);
                                     copy_planar(slots[second_.result], i, lanes, second);
                                 });
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        const auto [a, b] = positions(t[i]);
        first[i][0] = a.x;
        first[i][1] = a.y;
        second[i][0] = b.x;
        second[i][1] = b.y;
    }
}

namespace {

template <std::size_t Rows, class Compiled, std::size_t Slots>
bool pair_positions_at_two(const std::vector<const ChebyshevSegment*>& segments, const SegmentSplit& split,
                           const Compiled& first, const Compiled& second, const double* t,
                           double (&slots0)[Slots][Rows], double (&slots1)[Slots][Rows], std::pair<Vec3, Vec3>* out) {
    if (!segment_values_at_two_epochs<Rows>(segments, split, t, slots0, slots1, &walk_any<Rows>)) {
        return false;
    }
    for (auto* slots : {&slots0, &slots1}) {
        run_operations<Rows>(first.operations, *slots);
        run_operations<Rows>(second.operations, *slots);
        const double* a = (*slots)[first.result];
        const double* b = (*slots)[second.result];
        *out++ = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    }
    return true;
}

}  // namespace

bool ChebyshevChain::Pair::positions_at_two(const double* t, std::pair<Vec3, Vec3>* out) const {
    if (rows_ == 3) {
        double slots0[kPairSlots][3];
        double slots1[kPairSlots][3];
        return pair_positions_at_two<3>(segments_, split_, first_, second_, t, slots0, slots1, out);
    }
    double slots0[kPairSlots][4];
    double slots1[kPairSlots][4];
    return pair_positions_at_two<4>(segments_, split_, first_, second_, t, slots0, slots1, out);
}

std::pair<Vec3, Vec3> ChebyshevChain::Pair::positions(double t) const {
    if (rows_ == 3) {
        double slots[kPairSlots][3];
        return pair_positions<3>(segments_, split_, first_, second_, t, slots);
    }
    double slots[kPairSlots][4];
    return pair_positions<4>(segments_, split_, first_, second_, t, slots);
}

}  // namespace ulvex::native
