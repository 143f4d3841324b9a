#include "time/nutation_interpolation.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/angles.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// Level L samples every 0.5 * 2^L days, on grids fixed in TT from J2000.
constexpr int kLevels = 10;
constexpr double kFinestStepDays = 0.5;
constexpr int kBlockNodes = 128;
// Values and rates come from the 10-point Lagrange interpolant on the finest grid.
constexpr int kWindowNodes = 10;
constexpr int kWindowBefore = 4;  // nodes i-4 ... i+5 around x in [i, i+1)
// A coarser level reaches the next finer one through its midpoints, each from the
// 16-point Lagrange interpolant centred on it (coarse nodes j-7 ... j+8 for the
// midpoint of j and j+1).
constexpr int kRefineNodes = 16;
constexpr int kRefineBefore = 7;
// A term goes to the coarsest level at which the remainders of the midpoint
// interpolations that carry it down to the finest grid add up to at most this,
// in microarcseconds (amplitude taken at |T| = 6.5 centuries for the T terms).
constexpr double kTermRemainderBudgetUas = 1e-5;
constexpr double kTermBoundCenturies = 6.5;
// Sines and cosines are taken exactly at the start of stretches of nodes and
// carried through each by the recurrence of a sinusoid on the stretch's mean
// phase step; over D days the phase departs from that line by at most
// |phase''| D^2 / 8. A term's stretch is the longest that keeps amplitude times
// that departure within this (|T| up to 6.5 centuries), in microarcseconds.
constexpr double kTermDriftBudgetUas = 1e-5;
// Far enough for any ephemeris; keeps node indices exact in a double.
constexpr double kMaxOffsetDays = 1e7;
// L_Me ... L_Ne in the argument order.
constexpr std::size_t kFirstPlanetaryArgument = 5;
constexpr std::size_t kLastPlanetaryArgument = 12;

constexpr double level_step_days(int level) { return kFinestStepDays * static_cast<double>(1 << level); }

// 1 / prod_{k != j} (j - k) for n nodes.
template <int N>
constexpr std::array<double, N> inverse_lagrange_denominators() {
    std::array<double, N> out{};
    for (int j = 0; j < N; ++j) {
        double d = 1.0;
        for (int k = 0; k < N; ++k) {
            if (k != j) {
                d *= static_cast<double>(j - k);
            }
        }
        out[j] = 1.0 / d;
    }
    return out;
}
constexpr std::array<double, kWindowNodes> kInverseLagrangeDenominators = inverse_lagrange_denominators<kWindowNodes>();

// Lagrange weights at the midpoint s = 1/2 of the offsets -7 ... 8.
constexpr std::array<double, kRefineNodes> midpoint_weights() {
    const auto inv = inverse_lagrange_denominators<kRefineNodes>();
    std::array<double, kRefineNodes> w{};
    for (int j = 0; j < kRefineNodes; ++j) {
        double p = 1.0;
        for (int k = 0; k < kRefineNodes; ++k) {
            if (k != j) {
                p *= 0.5 - static_cast<double>(k - kRefineBefore);
            }
        }
        w[j] = p * inv[j];
    }
    return w;
}
constexpr std::array<double, kRefineNodes> kMidpointWeights = midpoint_weights();

// |prod (1/2 - o_k)| / 16!: the midpoint remainder is this times h^16 times the
// 16th derivative.
constexpr double midpoint_remainder_factor() {
    double p = 1.0;
    double factorial = 1.0;
    for (int k = 0; k < kRefineNodes; ++k) {
        const double d = 0.5 - static_cast<double>(k - kRefineBefore);
        p *= d < 0.0 ? -d : d;
        factorial *= static_cast<double>(k + 1);
    }
    return p / factorial;
}
constexpr double kMidpointRemainderFactor = midpoint_remainder_factor();

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Node values of one level, microarcseconds; a level's values include every
// coarser level's, carried down through the midpoints.
struct Block {
    std::array<double, kBlockNodes> dpsi_uas{};
    std::array<double, kBlockNodes> deps_uas{};
};
using BlockPtr = std::shared_ptr<const Block>;

// Four lanes of doubles; GCC's vector extension, so that the same source gives
// 256-bit code in the AVX2 copy of the kernel and pairs of SSE2 operations in the
// baseline one, with the same rounding in both (no fused multiply-adds).
using Lanes = double __attribute__((vector_size(32)));

// Terms of one level, the rows of both series that share an argument merged,
// padded with null terms to a whole number of passes. Amplitudes in
// microarcseconds, [slot][term]: longitude sin, cos, obliquity sin, cos for j = 0,
// then the same for j = 1 (secular groups only).
struct TermGroup {
    std::size_t count = 0;                                               // padded
    std::array<std::vector<double>, kNutationArgumentCount> multiplier;  // [argument][term]
    std::array<std::vector<double>, 8> amplitude;
    bool secular = false;
    int stretch = 1;  // nodes between exact sine-cosine pairs, a power of 2 up to kBlockNodes
};

struct Level {
    double step_days = 0.0;
    std::vector<TermGroup> groups;
    mutable std::mutex mutex;
    mutable std::unordered_map<std::int64_t, BlockPtr> blocks;
};

// Lane groups run side by side through the recurrence, to overlap its latency:
// three for the periodic terms (longitude and obliquity), one for the secular
// ones (the T parts as well).
constexpr int kPeriodicLaneGroups = 3;
constexpr int kSecularLaneGroups = 1;
constexpr std::size_t terms_per_pass(bool secular) {
    return 4 * static_cast<std::size_t>(secular ? kSecularLaneGroups : kPeriodicLaneGroups);
}

// Seeds of the recurrence of one group over one stretch: each term's
// contribution to quantity q at the first two nodes, y0[q][i] and y1[q][i], and
// twice the cosine of its phase step, k[i].
struct Seeds {
    std::array<std::vector<double>, 4> y0;
    std::array<std::vector<double>, 4> y1;
    std::vector<double> k;
};

// Four lanes from memory.
[[gnu::always_inline]] inline void load(Lanes& out, const double* p) { __builtin_memcpy(&out, p, sizeof out); }

// A sinusoid sampled at equal steps obeys y(u+1) = k y(u) - y(u-1): each term
// costs a multiplication and a subtraction per quantity and node. Sums over the
// lane groups in a fixed order.
template <int G, int Q>
[[gnu::always_inline]] inline void run_recurrence(const Seeds& s, std::size_t n, int count, Lanes* const* acc) {
    for (std::size_t base = 0; base < n; base += 4 * G) {
        Lanes y0[G][Q], y1[G][Q], k[G];
        for (int g = 0; g < G; ++g) {
            const std::size_t at = base + 4 * static_cast<std::size_t>(g);
            load(k[g], s.k.data() + at);
            for (int q = 0; q < Q; ++q) {
                load(y0[g][q], s.y0[q].data() + at);
                load(y1[g][q], s.y1[q].data() + at);
            }
        }
        for (int u = 0; u < count; ++u) {
            for (int q = 0; q < Q; ++q) {
                Lanes sum = y0[0][q];
                for (int g = 1; g < G; ++g) {
                    sum += y0[g][q];
                }
                acc[q][u] += sum;
            }
            for (int g = 0; g < G; ++g) {
                for (int q = 0; q < Q; ++q) {
                    const Lanes next = k[g] * y1[g][q] - y0[g][q];
                    y0[g][q] = y1[g][q];
                    y1[g][q] = next;
                }
            }
        }
    }
}

[[gnu::always_inline]] inline void recurrence(const Seeds& s, std::size_t n, bool secular, int count,
                                              Lanes* const* acc) {
    if (secular) {
        run_recurrence<kSecularLaneGroups, 4>(s, n, count, acc);
    } else {
        run_recurrence<kPeriodicLaneGroups, 2>(s, n, count, acc);
    }
}

void recurrence_baseline(const Seeds& s, std::size_t n, bool secular, int count, Lanes* const* acc) {
    recurrence(s, n, secular, count, acc);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void recurrence_avx2(const Seeds& s, std::size_t n, bool secular, int count,
                                                     Lanes* const* acc) {
    recurrence(s, n, secular, count, acc);
}
#endif

using RecurrenceFunction = void (*)(const Seeds&, std::size_t, bool, int, Lanes* const*);

RecurrenceFunction recurrence_function() {
    static const RecurrenceFunction chosen = [] {
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") != 0) {
            return &recurrence_avx2;
        }
#endif
        return &recurrence_baseline;
    }();
    return chosen;
}

double dot(const std::array<std::int32_t, kNutationArgumentCount>& m,
           const std::array<double, kNutationArgumentCount>& x) {
    double sum = 0.0;
    for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
        if (m[k] != 0) {
            sum += static_cast<double>(m[k]) * x[k];
        }
    }
    return sum;
}

std::atomic<std::uint64_t> g_next_interpolant_id{1};

class Interpolant {
public:
    explicit Interpolant(std::shared_ptr<const NutationSeries> series)
        : series_(std::move(series)), id_(g_next_interpolant_id.fetch_add(1)) {
        using Key = std::array<std::int32_t, kNutationArgumentCount>;
        std::map<Key, std::array<double, 8>> merged;  // slots: psi j0 sin, cos, j1 sin, cos; eps likewise
        std::vector<Key> order;
        const auto add = [&](const std::vector<NutationTerm>& terms, std::uint64_t j0, std::size_t slot0) {
            for (std::size_t i = 0; i < terms.size(); ++i) {
                Key key{};
                for (std::size_t k = 0; k < std::min<std::uint64_t>(terms[i].argument_count, kNutationArgumentCount);
                     ++k) {
                    key[k] = terms[i].multipliers[k];
                }
                auto [it, inserted] = merged.try_emplace(key);
                if (inserted) {
                    order.push_back(key);
                }
                const std::size_t slot = slot0 + (i < j0 ? 0 : 2);
                it->second[slot] += terms[i].sin_amplitude;
                it->second[slot + 1] += terms[i].cos_amplitude;
            }
        };
        add(series_->longitude_terms(), series_->longitude_j0_count(), 0);
        add(series_->obliquity_terms(), series_->obliquity_j0_count(), 4);

        const auto rates = nutation_fundamental_argument_rates(0.0);
        std::array<NutationArgumentRates, 2> far_rates = {nutation_fundamental_argument_rates(-kTermBoundCenturies),
                                                          nutation_fundamental_argument_rates(kTermBoundCenturies)};
        // (level, secular, log2 stretch) -> terms
        std::map<std::tuple<int, bool, int>, std::vector<std::pair<Key, std::array<double, 8>>>> chosen;
        for (const Key& key : order) {
            const std::array<double, 8>& a = merged[key];
            const double speed = std::fabs(dot(key, rates.first)) / kDaysPerJulianCentury;  // rad/day
            const double amplitude =
                std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[4]) + std::fabs(a[5]) +
                kTermBoundCenturies * (std::fabs(a[2]) + std::fabs(a[3]) + std::fabs(a[6]) + std::fabs(a[7]));
            int level = 0;
            double remainder = 0.0;
            for (int l = 1; l < kLevels; ++l) {
                remainder += amplitude * std::pow(speed * level_step_days(l), kRefineNodes) * kMidpointRemainderFactor;
                if (!(remainder <= kTermRemainderBudgetUas)) {
                    break;
                }
                level = l;
            }
            double curvature = std::fabs(dot(key, rates.second));  // rad per century squared
            for (const NutationArgumentRates& r : far_rates) {
                curvature = std::max(curvature, std::fabs(dot(key, r.second)));
            }
            curvature /= kDaysPerJulianCentury * kDaysPerJulianCentury;
            int log2_stretch = 0;
            while ((1 << (log2_stretch + 1)) <= kBlockNodes) {
                const double days = static_cast<double>(1 << (log2_stretch + 1)) * level_step_days(level);
                if (!(amplitude * curvature * days * days / 8.0 <= kTermDriftBudgetUas)) {
                    break;
                }
                ++log2_stretch;
            }
            const bool secular = a[2] != 0.0 || a[3] != 0.0 || a[6] != 0.0 || a[7] != 0.0;
            chosen[{level, secular, log2_stretch}].push_back({key, a});
        }
        for (int l = 0; l < kLevels; ++l) {
            levels_[l].step_days = level_step_days(l);
        }
        for (const auto& [where, terms] : chosen) {
            const auto [l, secular, log2_stretch] = where;
            TermGroup& g = levels_[l].groups.emplace_back();
            g.secular = secular;
            g.stretch = 1 << log2_stretch;
            const std::size_t pass = terms_per_pass(g.secular);
            g.count = (terms.size() + pass - 1) / pass * pass;
            for (auto& column : g.multiplier) {
                column.assign(g.count, 0.0);
            }
            for (auto& column : g.amplitude) {
                column.assign(g.count, 0.0);
            }
            for (std::size_t i = 0; i < terms.size(); ++i) {
                for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
                    g.multiplier[k][i] = static_cast<double>(terms[i].first[k]);
                }
                const std::array<double, 8>& a = terms[i].second;
                const double slots[8] = {a[0], a[1], a[4], a[5], a[2], a[3], a[6], a[7]};
                for (int k = 0; k < 8; ++k) {
                    g.amplitude[k][i] = slots[k];
                }
            }
        }
    }

    const NutationSeries* series() const { return series_.get(); }
    std::uint64_t id() const { return id_; }

    NutationAnglesAndRates at(double offset_days) const {
        const double x = offset_days / kFinestStepDays;
        const double i_floor = std::floor(x);
        const double s = x - i_floor;
        const std::int64_t first = static_cast<std::int64_t>(i_floor) - kWindowBefore;

        // Lagrange weights and their derivatives at s on the offsets -4 ... 5, from
        // the products of the factors (s - o_k) before and after each node.
        std::array<double, kWindowNodes + 1> before{}, before_rate{}, after{}, after_rate{};
        before[0] = 1.0;
        after[kWindowNodes] = 1.0;
        for (int k = 0; k < kWindowNodes; ++k) {
            const double f = s - static_cast<double>(k - kWindowBefore);
            before[k + 1] = before[k] * f;
            before_rate[k + 1] = before_rate[k] * f + before[k];
        }
        for (int k = kWindowNodes - 1; k >= 0; --k) {
            const double f = s - static_cast<double>(k - kWindowBefore);
            after[k] = after[k + 1] * f;
            after_rate[k] = after_rate[k + 1] * f + after[k + 1];
        }
        std::array<double, kWindowNodes> w{};
        std::array<double, kWindowNodes> dw{};
        for (int j = 0; j < kWindowNodes; ++j) {
            w[j] = before[j] * after[j + 1] * kInverseLagrangeDenominators[j];
            dw[j] = (before_rate[j] * after[j + 1] + before[j] * after_rate[j + 1]) * kInverseLagrangeDenominators[j];
        }

        const std::int64_t first_block = floor_div(first, kBlockNodes);
        const std::int64_t last_block = floor_div(first + kWindowNodes - 1, kBlockNodes);
        const BlockPtr lower = finest_block(first_block);
        const BlockPtr upper = last_block == first_block ? lower : finest_block(last_block);
        double psi = 0.0, eps = 0.0, psi_rate = 0.0, eps_rate = 0.0;
        for (int j = 0; j < kWindowNodes; ++j) {
            const std::int64_t node = first + j;
            const std::int64_t index = node - floor_div(node, kBlockNodes) * kBlockNodes;
            const Block& blk = floor_div(node, kBlockNodes) == first_block ? *lower : *upper;
            psi += w[j] * blk.dpsi_uas[index];
            eps += w[j] * blk.deps_uas[index];
            psi_rate += dw[j] * blk.dpsi_uas[index];
            eps_rate += dw[j] * blk.deps_uas[index];
        }
        constexpr double k = kMicroarcsecondsToRadians;
        return {psi * k, eps * k, psi_rate * k / kFinestStepDays, eps_rate * k / kFinestStepDays};
    }

    std::size_t block_count() const {
        std::size_t n = 0;
        for (const Level& level : levels_) {
            std::lock_guard<std::mutex> lock(level.mutex);
            n += level.blocks.size();
        }
        return n;
    }

private:
    // Finest blocks through the last two this thread used, so that most requests take no lock.
    BlockPtr finest_block(std::int64_t index) const {
        struct Memo {
            std::uint64_t owner = 0;
            std::int64_t index = 0;
            BlockPtr block;
        };
        thread_local std::array<Memo, 2> memo;
        for (Memo& m : memo) {
            if (m.owner == id_ && m.index == index && m.block) {
                return m.block;
            }
        }
        BlockPtr found = block(0, index);
        memo[1] = std::move(memo[0]);
        memo[0] = {id_, index, found};
        return found;
    }

    BlockPtr block(int level, std::int64_t index) const {
        const Level& lv = levels_[level];
        {
            std::lock_guard<std::mutex> lock(lv.mutex);
            const auto it = lv.blocks.find(index);
            if (it != lv.blocks.end()) {
                return it->second;
            }
        }
        BlockPtr built = build(level, index);
        std::lock_guard<std::mutex> lock(lv.mutex);
        // Another thread may have built the same block meanwhile: equal values, first one kept.
        return lv.blocks.try_emplace(index, std::move(built)).first->second;
    }

    // The level's own terms summed at the block's nodes, then the coarser level's
    // values added: copied at the shared nodes, interpolated at the midpoints. The
    // order of every sum is fixed, so a block comes out the same whichever thread
    // builds it.
    BlockPtr build(int level, std::int64_t index) const {
        const Level& lv = levels_[level];
        auto blk = std::make_shared<Block>();
        const std::int64_t node0 = index * kBlockNodes;
        const double step_centuries = lv.step_days / kDaysPerJulianCentury;
        const auto centuries = [&](std::int64_t node) { return static_cast<double>(node) * step_centuries; };

        alignas(32) Lanes sums[4][kBlockNodes];
        for (auto& row : sums) {
            for (Lanes& v : row) {
                v = Lanes{0.0, 0.0, 0.0, 0.0};
            }
        }
        const RecurrenceFunction run = recurrence_function();
        const auto argument_rates = nutation_fundamental_argument_rates(0.0);
        // Arguments at the nodes 0 ... kBlockNodes, taken as the stretches need them.
        std::array<std::array<double, kNutationArgumentCount>, kBlockNodes + 1> args;
        std::array<bool, kBlockNodes + 1> have_args{};
        const auto args_at = [&](int u) -> const std::array<double, kNutationArgumentCount>& {
            if (!have_args[u]) {
                args[u] = nutation_fundamental_arguments(centuries(node0 + u));
                have_args[u] = true;
            }
            return args[u];
        };
        std::vector<double> phase, sines, cosines;
        Seeds seeds;
        for (const TermGroup& g : lv.groups) {
            const std::size_t n = g.count;
            const int stretch = g.stretch;
            const int quantities = g.secular ? 4 : 2;
            phase.resize(2 * n);
            sines.resize(2 * n);
            cosines.resize(2 * n);
            seeds.k.resize(n);
            for (int q = 0; q < quantities; ++q) {
                seeds.y0[q].resize(n);
                seeds.y1[q].resize(n);
            }
            for (int u0 = 0; u0 < kBlockNodes; u0 += stretch) {
                const auto& start_args = args_at(u0);
                const auto& end_args = args_at(u0 + stretch);
                // Advance of each argument over the stretch; the planetary longitudes
                // are linear and reduced, so theirs is rate times time.
                std::array<double, kNutationArgumentCount> advance{};
                for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
                    advance[k] = end_args[k] - start_args[k];
                }
                for (std::size_t k = kFirstPlanetaryArgument; k <= kLastPlanetaryArgument; ++k) {
                    advance[k] = argument_rates.first[k] * (centuries(node0 + u0 + stretch) - centuries(node0 + u0));
                }
                // The phase at the start and its advance, argument by argument in
                // argument order (the sum of the direct series; null multipliers add
                // exact zeros); then the mean step.
                double* start = phase.data();
                double* step = start + n;
                std::fill(phase.begin(), phase.end(), 0.0);
                for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
                    const double* m = g.multiplier[k].data();
                    const double a = start_args[k], d = advance[k];
                    for (std::size_t i = 0; i < n; ++i) {
                        start[i] += m[i] * a;
                        step[i] += m[i] * d;
                    }
                }
                for (std::size_t i = 0; i < n; ++i) {
                    step[i] /= stretch;
                }
                nutation_sine_cosine(start, 2 * n, sines.data(), cosines.data());
                for (std::size_t i = 0; i < n; ++i) {
                    const double s0 = sines[i], c0 = cosines[i], sd = sines[n + i], cd = cosines[n + i];
                    const double s1 = s0 * cd + c0 * sd;
                    const double c1 = c0 * cd - s0 * sd;
                    seeds.k[i] = 2.0 * cd;
                    for (int q = 0; q < quantities; ++q) {
                        const double as = g.amplitude[2 * q][i], ac = g.amplitude[2 * q + 1][i];
                        seeds.y0[q][i] = as * s0 + ac * c0;
                        seeds.y1[q][i] = as * s1 + ac * c1;
                    }
                }
                Lanes* const acc[4] = {sums[0] + u0, sums[1] + u0, sums[2] + u0, sums[3] + u0};
                run(seeds, n, g.secular, stretch, acc);
            }
        }
        const auto lane_sum = [](const Lanes& v) { return (v[0] + v[1]) + (v[2] + v[3]); };
        for (int u = 0; u < kBlockNodes; ++u) {
            const double t = centuries(node0 + u);
            blk->dpsi_uas[u] = lane_sum(sums[0][u]) + lane_sum(sums[2][u]) * t;
            blk->deps_uas[u] = lane_sum(sums[1][u]) + lane_sum(sums[3][u]) * t;
        }
        if (level + 1 < kLevels) {
            add_coarser(level + 1, node0, *blk);
        }
        return blk;
    }

    void add_coarser(int coarse_level, std::int64_t node0, Block& blk) const {
        // Fine node n sits on coarse node n/2 when even, midway between (n-1)/2 and
        // (n+1)/2 when odd; node0 is even.
        const std::int64_t c_first = node0 / 2 - kRefineBefore;
        const std::int64_t c_last = node0 / 2 + (kBlockNodes / 2 - 1) + (kRefineNodes - 1 - kRefineBefore);
        const std::int64_t b_first = floor_div(c_first, kBlockNodes);
        const BlockPtr lower = block(coarse_level, b_first);
        const BlockPtr upper =
            floor_div(c_last, kBlockNodes) == b_first ? lower : block(coarse_level, floor_div(c_last, kBlockNodes));
        constexpr int kSpan = kBlockNodes / 2 + kRefineNodes;
        double psi_window[kSpan];
        double eps_window[kSpan];
        for (int j = 0; j < kSpan && c_first + j <= c_last; ++j) {
            const std::int64_t c = c_first + j;
            const std::int64_t b = floor_div(c, kBlockNodes);
            const Block& src = b == b_first ? *lower : *upper;
            psi_window[j] = src.dpsi_uas[c - b * kBlockNodes];
            eps_window[j] = src.deps_uas[c - b * kBlockNodes];
        }
        for (int u = 0; u < kBlockNodes; ++u) {
            // Coarse node (node0 + u) / 2 sits at window index u / 2 + kRefineBefore.
            const int j0 = u / 2;
            double psi = 0.0, eps = 0.0;
            if (u % 2 == 0) {
                psi = psi_window[j0 + kRefineBefore];
                eps = eps_window[j0 + kRefineBefore];
            } else {
                for (int j = 0; j < kRefineNodes; ++j) {
                    psi += kMidpointWeights[j] * psi_window[j0 + j];
                    eps += kMidpointWeights[j] * eps_window[j0 + j];
                }
            }
            blk.dpsi_uas[u] += psi;
            blk.deps_uas[u] += eps;
        }
    }

    std::shared_ptr<const NutationSeries> series_;
    std::uint64_t id_;
    std::array<Level, kLevels> levels_;
};

// The interpolant of the series last asked for; replaced whole when another
// series is in force. atomic_load/atomic_store for the reason given in
// nutation.cpp (libstdc++ 12's std::atomic<std::shared_ptr> orders its lock
// release too weakly for ThreadSanitizer).
std::shared_ptr<const Interpolant> g_interpolant;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// A thread keeps the interpolant it used last and takes it again, without the
// lock of an atomic load, while the series asked for is its series. That series
// is alive (the interpolant holds it) and so is the one asked for (the caller
// holds it), so equal addresses are one series.
const Interpolant& interpolant_for(const std::shared_ptr<const NutationSeries>& series) {
    thread_local std::shared_ptr<const Interpolant> last;
    if (last && last->series() == series.get()) {
        return *last;
    }
    std::shared_ptr<const Interpolant> current = std::atomic_load(&g_interpolant);
    if (!current || current->series() != series.get()) {
        current = std::make_shared<const Interpolant>(series);
        std::atomic_store(&g_interpolant, current);
    }
    last = std::move(current);
    return *last;
}

std::shared_ptr<const Interpolant> current_interpolant() { return std::atomic_load(&g_interpolant); }
#pragma GCC diagnostic pop

}  // namespace

void require_nutation_epoch(double jd_tt1, double jd_tt2) {
    const double offset_days = (jd_tt1 - kJ2000JulianDate) + jd_tt2;
    if (!(std::fabs(offset_days) <= kMaxOffsetDays)) {
        throw std::invalid_argument("nutation epoch must be finite and within 1e7 days of J2000");
    }
}

NutationAnglesAndRates interpolated_nutation_2000a(double jd_tt1, double jd_tt2) {
    require_nutation_epoch(jd_tt1, jd_tt2);
    return interpolated_nutation_2000a(nutation_series_in_force(), jd_tt1, jd_tt2);
}

NutationAnglesAndRates interpolated_nutation_2000a(const std::shared_ptr<const NutationSeries>& series, double jd_tt1,
                                                   double jd_tt2) {
    return interpolant_for(series).at((jd_tt1 - kJ2000JulianDate) + jd_tt2);
}

std::size_t interpolated_nutation_block_count() {
    const auto current = current_interpolant();
    return current ? current->block_count() : 0;
}

}  // namespace ulvex::native
