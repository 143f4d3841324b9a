// The arc of generator azimuths whose generators reach the ground: the longest
// chord, and when some generators miss, the two limb generators around it.
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "eclipse/penumbral_generators.hpp"
#include "eclipse/penumbral_shadow.hpp"
#include "geometry/angles.hpp"

namespace ulvex::native {
namespace penumbral {
namespace {

constexpr int kLimbBisections = 52;

// Longest (maximize) or shortest signed chord over all azimuths: whole-degree
// samples, then golden-section refinement around the first extreme sample.
std::pair<double, double> extreme_half_chord(const PenumbralShadowBasis& shadow, bool maximize) {
    std::size_t best = 0;
    double best_value = 0.0;
    for (std::size_t i = 0; i < 360; ++i) {
        const double v = signed_half_chord_sq(shadow, static_cast<double>(i) * kOneDegreeRad);
        if (!std::isfinite(v)) {
            throw std::runtime_error("penumbral azimuth objective must remain finite");
        }
        if (i == 0 || (maximize ? v > best_value : v < best_value)) {
            best = i;
            best_value = v;
        }
    }
    const double a = static_cast<double>(best);
    const double theta = wrap_azimuth(golden_section([&](double t) { return signed_half_chord_sq(shadow, t); },
                                                     (a - 1.0) * kOneDegreeRad, (a + 1.0) * kOneDegreeRad, maximize));
    return {theta, signed_half_chord_sq(shadow, theta)};
}

// Limb generator next to the longest chord theta0, stepping left (-1) or right
// (+1) in whole degrees until the chord vanishes, then bisecting. The result is
// unwrapped so that it lies on the requested side of theta0.
double limb_azimuth(const PenumbralShadowBasis& shadow, double theta0, int direction) {
    const auto f = [&](double t) { return signed_half_chord_sq(shadow, t); };
    double theta_i = theta0;
    double f_i = 0.0;
    bool found = false;
    for (int i = 1; i <= 360; ++i) {
        theta_i = theta0 + static_cast<double>(i * direction) * kOneDegreeRad;
        f_i = f(theta_i);
        if (f_i <= 0.0) {
            found = true;
            break;
        }
    }
    if (!found) {
        throw std::runtime_error("partial penumbral cone arc has no limb endpoint");
    }
    const double f0 = f(theta0);
    double lo = theta0;
    double hi = theta_i;
    double flo = f0;
    double fhi = f_i;
    if (hi < lo) {
        std::swap(lo, hi);
        std::swap(flo, fhi);
    }
    double root = 0.0;
    if (flo == 0.0) {
        root = lo;
    } else if (fhi == 0.0) {
        root = hi;
    } else {
        const bool opposite = (flo < 0.0 && fhi > 0.0) || (flo > 0.0 && fhi < 0.0);
        if (!opposite) {
            throw std::runtime_error("periodic azimuth root requires a sign-changing bracket");
        }
        bool exact = false;
        for (int i = 0; i < kLimbBisections; ++i) {
            const double mid = 0.5 * (lo + hi);
            const double fm = f(mid);
            if (fm == 0.0) {
                root = mid;
                exact = true;
                break;
            }
            if (flo * fm <= 0.0) {
                hi = mid;
            } else {
                lo = mid;
                flo = fm;
            }
        }
        if (!exact) {
            root = 0.5 * (lo + hi);
        }
    }
    double j = wrap_azimuth(root - theta0 + kPi) - kPi;
    if (direction < 0 && j > 0.0) {
        j -= kTwoPi;
    } else if (direction > 0 && j < 0.0) {
        j += kTwoPi;
    }
    return theta0 + j;
}

}  // namespace

AzimuthInterval lawful_interval(const PenumbralShadowBasis& shadow) {
    const auto [theta_max, c_max] = extreme_half_chord(shadow, true);
    const auto [theta_min, c_min] = extreme_half_chord(shadow, false);
    (void)theta_min;
    if (!(c_max > 0.0)) {
        throw std::runtime_error("penumbral cone has no strict WGS-84 intersection");
    }
    if (c_min >= 0.0) {
        return {theta_max, theta_max + kTwoPi, true};
    }
    const double lo = limb_azimuth(shadow, theta_max, -1);
    const double hi = limb_azimuth(shadow, theta_max, +1);
    if (!(lo < theta_max && theta_max < hi)) {
        throw std::runtime_error("lawful penumbral arc does not contain its maximum");
    }
    return {lo, hi, false};
}

}  // namespace penumbral

std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralShadowBasisRow& shadow_row) {
    const PenumbralShadowBasis shadow = penumbral_shadow_basis_from_row(shadow_row);
    const penumbral::AzimuthInterval arc = penumbral::lawful_interval(shadow);
    return {arc.lo, arc.hi, arc.full ? 1.0 : 0.0};
}

}  // namespace ulvex::native
