#include "time/nutation_interpolation.hpp"

#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

constexpr int kBlockNodes = 128;
// Between exact sine-cosine pairs each term is rotated by its first one-step
// angle, which departs from the true phase by the quadratic part of the phase:
// over 64 half-day steps at most 3e-10 rad in a term of at most 0.33 arcsec
// (1e-4 uas); over 16 four-day steps 2e-10 rad in the 17 arcsec term (3e-3 uas).
constexpr int kFastRefreshNodes = 64;
constexpr int kSlowRefreshNodes = 16;
constexpr int kWindowNodes = 10;
constexpr int kWindowBefore = 4;  // nodes i-4 ... i+5 around x in [i, i+1)
constexpr double kFastPeriodLimitDays = 60.0;
constexpr double kFastStepDays = 0.5;
constexpr double kSlowStepDays = 4.0;
// Far enough for any ephemeris; keeps node indices exact in a double.
constexpr double kMaxOffsetDays = 1e7;

enum Band : int { kFast = 0, kSlow = 1 };

// 1 / prod_{k != j} (o_j - o_k) for the offsets o = -4 ... 5.
constexpr std::array<double, kWindowNodes> inverse_lagrange_denominators() {
    std::array<double, kWindowNodes> out{};
    for (int j = 0; j < kWindowNodes; ++j) {
        double d = 1.0;
        for (int k = 0; k < kWindowNodes; ++k) {
            if (k != j) {
                d *= static_cast<double>(j - k);
            }
        }
        out[j] = 1.0 / d;
    }
    return out;
}
constexpr std::array<double, kWindowNodes> kInverseLagrangeDenominators = inverse_lagrange_denominators();

struct Block {
    std::array<double, kBlockNodes> dpsi_rad{};
    std::array<double, kBlockNodes> deps_rad{};
};
using BlockPtr = std::shared_ptr<const Block>;

// Terms of one band, the rows of both series that share an argument merged;
// amplitudes in microarcseconds: longitude j=0 sin, cos, j=1 sin, cos, then
// obliquity likewise.
struct BandTerms {
    double step_days = 0.0;
    int refresh_nodes = 0;
    std::vector<std::array<std::int32_t, kNutationArgumentCount>> multipliers;
    std::vector<std::array<double, 8>> amplitudes;
    mutable std::mutex mutex;
    mutable std::unordered_map<std::int64_t, BlockPtr> blocks;
};

std::atomic<std::uint64_t> g_next_interpolant_id{1};

double phase_of(const std::array<std::int32_t, kNutationArgumentCount>& m,
                const std::array<double, kNutationArgumentCount>& args) {
    double phase = 0.0;
    for (std::size_t k = 0; k < kNutationArgumentCount; ++k) {
        if (m[k] != 0) {
            phase += static_cast<double>(m[k]) * args[k];
        }
    }
    return phase;
}

double wrap_pi(double angle) { return angle - kTwoPi * std::round(angle / kTwoPi); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

class Interpolant {
public:
    explicit Interpolant(std::shared_ptr<const NutationSeries> series)
        : series_(std::move(series)), id_(g_next_interpolant_id.fetch_add(1)) {
        bands_[kFast].step_days = kFastStepDays;
        bands_[kFast].refresh_nodes = kFastRefreshNodes;
        bands_[kSlow].step_days = kSlowStepDays;
        bands_[kSlow].refresh_nodes = kSlowRefreshNodes;
        using Key = std::array<std::int32_t, kNutationArgumentCount>;
        std::map<Key, std::array<double, 8>> merged;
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

        // Speed of each argument at J2000 from a one-day difference of the phase.
        const auto a0 = nutation_fundamental_arguments(0.0);
        const auto a1 = nutation_fundamental_arguments(1.0 / kDaysPerJulianCentury);
        for (const Key& key : order) {
            const double rate = std::fabs(wrap_pi(phase_of(key, a1) - phase_of(key, a0)));
            const bool fast = rate * kFastPeriodLimitDays > kTwoPi;
            BandTerms& band = bands_[fast ? kFast : kSlow];
            band.multipliers.push_back(key);
            band.amplitudes.push_back(merged[key]);
        }
    }

    const NutationSeries* series() const { return series_.get(); }

    NutationAnglesAndRates at(double offset_days) const {
        NutationAnglesAndRates out;
        for (int b = 0; b < 2; ++b) {
            add_band(static_cast<Band>(b), offset_days, out);
        }
        return out;
    }

    std::size_t block_count() const {
        std::size_t n = 0;
        for (const BandTerms& band : bands_) {
            std::lock_guard<std::mutex> lock(band.mutex);
            n += band.blocks.size();
        }
        return n;
    }

private:
    void add_band(Band b, double offset_days, NutationAnglesAndRates& out) const {
        const BandTerms& band = bands_[b];
        const double x = offset_days / band.step_days;
        const double i_floor = std::floor(x);
        const double s = x - i_floor;
        const std::int64_t first = static_cast<std::int64_t>(i_floor) - kWindowBefore;

        // Lagrange weights and their derivatives at s on the offsets -4 ... 5.
        std::array<double, kWindowNodes> w{};
        std::array<double, kWindowNodes> dw{};
        for (int j = 0; j < kWindowNodes; ++j) {
            double numerator = 1.0;
            double derivative = 0.0;
            for (int k = 0; k < kWindowNodes; ++k) {
                if (k != j) {
                    const double ok = k - kWindowBefore;
                    derivative = derivative * (s - ok) + numerator;
                    numerator *= s - ok;
                }
            }
            w[j] = numerator * kInverseLagrangeDenominators[j];
            dw[j] = derivative * kInverseLagrangeDenominators[j];
        }

        const std::int64_t first_block = floor_div(first, kBlockNodes);
        const std::int64_t last_block = floor_div(first + kWindowNodes - 1, kBlockNodes);
        const BlockPtr lower = block(b, first_block);
        const BlockPtr upper = last_block == first_block ? lower : block(b, last_block);
        double psi = 0.0, eps = 0.0, psi_rate = 0.0, eps_rate = 0.0;
        for (int j = 0; j < kWindowNodes; ++j) {
            const std::int64_t node = first + j;
            const std::int64_t index = node - floor_div(node, kBlockNodes) * kBlockNodes;
            const Block& blk = floor_div(node, kBlockNodes) == first_block ? *lower : *upper;
            psi += w[j] * blk.dpsi_rad[index];
            eps += w[j] * blk.deps_rad[index];
            psi_rate += dw[j] * blk.dpsi_rad[index];
            eps_rate += dw[j] * blk.deps_rad[index];
        }
        out.dpsi_rad += psi;
        out.deps_rad += eps;
        out.dpsi_rate_rad_per_day += psi_rate / band.step_days;
        out.deps_rate_rad_per_day += eps_rate / band.step_days;
    }

    BlockPtr block(Band b, std::int64_t index) const {
        // The last blocks this thread used, so that most requests take no lock.
        struct Memo {
            std::uint64_t owner = 0;
            std::int64_t index = 0;
            BlockPtr block;
        };
        thread_local std::array<std::array<Memo, 2>, 2> memo;
        auto& slots = memo[b];
        for (Memo& m : slots) {
            if (m.owner == id_ && m.index == index && m.block) {
                return m.block;
            }
        }
        const BandTerms& band = bands_[b];
        BlockPtr found;
        {
            std::lock_guard<std::mutex> lock(band.mutex);
            const auto it = band.blocks.find(index);
            if (it != band.blocks.end()) {
                found = it->second;
            }
        }
        if (!found) {
            BlockPtr built = build(band, index);
            std::lock_guard<std::mutex> lock(band.mutex);
            // Another thread may have built the same block meanwhile: equal values, first one kept.
            found = band.blocks.try_emplace(index, std::move(built)).first->second;
        }
        slots[1] = std::move(slots[0]);
        slots[0] = {id_, index, found};
        return found;
    }

    // Sums every term at the block's nodes. Terms go four at a time, so that four
    // independent rotations overlap; the order of the sums is fixed, so a block
    // comes out the same whichever thread builds it.
    static BlockPtr build(const BandTerms& band, std::int64_t index) {
        auto blk = std::make_shared<Block>();
        const std::int64_t node0 = index * kBlockNodes;
        const auto centuries = [&](std::int64_t node) {
            return static_cast<double>(node) * band.step_days / kDaysPerJulianCentury;
        };
        const int refresh = band.refresh_nodes;
        const int segments = kBlockNodes / refresh;
        std::vector<std::array<double, kNutationArgumentCount>> args(segments);
        for (int seg = 0; seg < segments; ++seg) {
            args[seg] = nutation_fundamental_arguments(centuries(node0 + seg * refresh));
        }
        const auto args_next = nutation_fundamental_arguments(centuries(node0 + 1));

        constexpr int kLanes = 4;
        std::array<std::array<double, kBlockNodes>, 4> sums{};
        const std::size_t n = band.multipliers.size();
        for (std::size_t base = 0; base < n; base += kLanes) {
            double amp[8][kLanes] = {};
            double rs[kLanes] = {}, rc[kLanes] = {};
            double sn[kLanes] = {}, cs[kLanes] = {};
            const std::size_t lanes = std::min<std::size_t>(kLanes, n - base);
            for (std::size_t l = 0; l < lanes; ++l) {
                const auto& m = band.multipliers[base + l];
                const double step = wrap_pi(phase_of(m, args_next) - phase_of(m, args[0]));
                rs[l] = std::sin(step);
                rc[l] = std::cos(step);
                for (int k = 0; k < 8; ++k) {
                    amp[k][l] = band.amplitudes[base + l][k];
                }
            }
            for (int seg = 0; seg < segments; ++seg) {
                for (std::size_t l = 0; l < lanes; ++l) {
                    const double phase = phase_of(band.multipliers[base + l], args[seg]);
                    sn[l] = std::sin(phase);
                    cs[l] = std::cos(phase);
                }
                for (int u = seg * refresh; u < (seg + 1) * refresh; ++u) {
                    for (int k = 0; k < 4; ++k) {
                        double v = 0.0;
                        for (int l = 0; l < kLanes; ++l) {
                            v += amp[2 * k][l] * sn[l] + amp[2 * k + 1][l] * cs[l];
                        }
                        sums[k][u] += v;
                    }
                    for (int l = 0; l < kLanes; ++l) {
                        const double next_sn = sn[l] * rc[l] + cs[l] * rs[l];
                        cs[l] = cs[l] * rc[l] - sn[l] * rs[l];
                        sn[l] = next_sn;
                    }
                }
            }
        }
        for (int u = 0; u < kBlockNodes; ++u) {
            const double t = centuries(node0 + u);
            blk->dpsi_rad[u] = (sums[0][u] + sums[1][u] * t) * kMicroarcsecondsToRadians;
            blk->deps_rad[u] = (sums[2][u] + sums[3][u] * t) * kMicroarcsecondsToRadians;
        }
        return blk;
    }

    std::shared_ptr<const NutationSeries> series_;
    std::uint64_t id_;
    std::array<BandTerms, 2> bands_;
};

// The interpolant of the series last asked for; replaced whole when another
// series is in force. atomic_load/atomic_store for the reason given in
// nutation.cpp (libstdc++ 12's std::atomic<std::shared_ptr> orders its lock
// release too weakly for ThreadSanitizer).
std::shared_ptr<const Interpolant> g_interpolant;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::shared_ptr<const Interpolant> interpolant_for(const std::shared_ptr<const NutationSeries>& series) {
    std::shared_ptr<const Interpolant> current = std::atomic_load(&g_interpolant);
    if (current && current->series() == series.get()) {
        return current;
    }
    auto fresh = std::make_shared<const Interpolant>(series);
    std::atomic_store(&g_interpolant, fresh);
    return fresh;
}

std::shared_ptr<const Interpolant> current_interpolant() { return std::atomic_load(&g_interpolant); }
#pragma GCC diagnostic pop

}  // namespace

NutationAnglesAndRates interpolated_nutation_2000a(double jd_tt1, double jd_tt2) {
    const double offset_days = (jd_tt1 - kJ2000JulianDate) + jd_tt2;
    if (!(std::fabs(offset_days) <= kMaxOffsetDays)) {
        throw std::invalid_argument("nutation epoch must be finite and within 1e7 days of J2000");
    }
    return interpolant_for(nutation_series_in_force())->at(offset_days);
}

std::size_t interpolated_nutation_block_count() {
    const auto current = current_interpolant();
    return current ? current->block_count() : 0;
}

}  // namespace ulvex::native
