// Checks made once where an eclipse search or a local computation is entered,
// before any evaluation; each failure is std::invalid_argument (Python
// ValueError) with a fixed message.
#pragma once

#include <cmath>
#include <stdexcept>
#include <vector>

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

inline void require_eclipse_evaluators(const IEvaluator* sun, const IEvaluator* moon) {
    if (sun == nullptr || moon == nullptr) {
        throw std::invalid_argument("eclipse searches require Sun and Moon evaluators");
    }
}

// Longest interval of the searches that walk every mean syzygy in it (the
// complete solar and the classified lunar eclipse searches): 20 million days,
// about 55 000 years, hold a long ephemeris such as DE441 (30 000 years) and
// 680 000 syzygies, a minute or two of work; the list of syzygies is built first,
// so a longer interval would also claim memory without bound.
inline constexpr double kMaxEclipseSearchSpanDays = 2e7;

// Farthest bound from Julian date 0 those searches take. Beyond, the monthly
// grid of mean syzygies no longer advances in double precision (from about
// 2.6e17) and the walk would never end; no ephemeris reaches 1e12.
inline constexpr double kMaxEclipseSearchEpochDays = 1e12;

inline void require_eclipse_interval(double jd_start, double jd_end) {
    if (!std::isfinite(jd_start) || !std::isfinite(jd_end)) {
        throw std::invalid_argument("eclipse search bounds must be finite");
    }
    if (jd_start > jd_end) {
        throw std::invalid_argument("eclipse search interval is reversed: jd_start must not exceed jd_end");
    }
    if (!(std::fabs(jd_start) <= kMaxEclipseSearchEpochDays && std::fabs(jd_end) <= kMaxEclipseSearchEpochDays)) {
        throw std::invalid_argument("eclipse search bounds must be within 1e12 days of Julian date 0");
    }
    if (jd_end - jd_start > kMaxEclipseSearchSpanDays) {
        throw std::invalid_argument("eclipse search interval must span at most 20000000 days (about 55000 years)");
    }
}

inline void require_delta_t(double seconds) {
    if (!std::isfinite(seconds)) {
        throw std::invalid_argument("delta_t must be finite");
    }
}

inline void require_delta_t_table(const std::vector<double>& epochs, const std::vector<double>& seconds) {
    if (epochs.empty()) {
        throw std::invalid_argument("delta_t table must have at least one row");
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        require_delta_t(seconds[i]);
        if (!std::isfinite(epochs[i]) || (i > 0 && !(epochs[i] > epochs[i - 1]))) {
            throw std::invalid_argument("delta_t table epochs must be finite and increasing");
        }
    }
}

inline void require_site(double jd_near, double latitude_deg, double longitude_deg, double height_m) {
    if (!std::isfinite(jd_near)) {
        throw std::invalid_argument("eclipse epoch must be finite");
    }
    if (!(latitude_deg >= -90.0 && latitude_deg <= 90.0)) {
        throw std::invalid_argument("site latitude must be in [-90, 90] degrees");
    }
    if (!std::isfinite(longitude_deg)) {
        throw std::invalid_argument("site longitude must be finite");
    }
    if (!std::isfinite(height_m)) {
        throw std::invalid_argument("site height must be finite");
    }
}

}  // namespace ulvex::native
