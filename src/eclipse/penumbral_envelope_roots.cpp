// Azimuth roots of the envelope objective: the generators whose ground point has
// equal clearance in the cones before and after, found over the lawful arc by a
// degree grid, recursive splitting, a tangency pass and sampling into both ends.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "eclipse/penumbral_generators.hpp"
#include "eclipse/penumbral_shadow.hpp"
#include "geometry/angles.hpp"

namespace ulvex::native {
namespace {

using penumbral::AzimuthInterval;
using penumbral::generator_ground_point;
using penumbral::golden_section;
using penumbral::kOneDegreeRad;
using penumbral::lawful_interval;
using penumbral::vec3_at;
using penumbral::wrap_azimuth;

constexpr int kRootBisections = 56;
// Objective tolerance (km) below which an envelope value counts as a root.
constexpr double kRootToleranceKm = 1e-12;
// Envelope roots closer than 1e-4 degree are one root; intervals narrower than
// this are not split further.
constexpr double kMinimumAzimuthWidthRad = 1.7453292519943296e-6;
constexpr int kRefineDepthLimit = 24;
// The memo key keeps 15 decimals of the azimuth, so points that coincide up to
// round-off (grid, midpoints, bisection ends) share one evaluation.
constexpr double kMemoKeyScale = 1e15;

// Difference of the ground point's clearance in the after and before cones,
// as a function of the generator azimuth (unwrapped), memoised for one search.
class EnvelopeObjective {
public:
    EnvelopeObjective(const PenumbralShadowBasis& shadow, const PenumbralShadow& before, const PenumbralShadow& after)
        : shadow_(shadow), before_(before), after_(after) {}

    double operator()(double theta) {
        const double key = std::nearbyint(theta * kMemoKeyScale) / kMemoKeyScale;
        const auto hit = memo_.find(key);
        if (hit != memo_.end()) {
            return hit->second;
        }
        const auto ground = generator_ground_point(shadow_, theta);
        if (!ground) {
            throw std::runtime_error("penumbral envelope root escaped its cone arc");
        }
        const Vec3 x = vec3_at(ground->xyz_itrf_km.data());
        const double value = penumbral_cone_clearance(after_, x) - penumbral_cone_clearance(before_, x);
        if (!std::isfinite(value)) {
            throw std::runtime_error("azimuth root objective must remain finite");
        }
        memo_.emplace(key, value);
        return value;
    }

private:
    const PenumbralShadowBasis& shadow_;
    const PenumbralShadow& before_;
    const PenumbralShadow& after_;
    std::map<double, double> memo_;
};

bool is_root_value(double f) { return std::abs(f) <= kRootToleranceKm; }

double bisect_azimuth_root(EnvelopeObjective& f, double a, double b, double fa, double fb) {
    if (is_root_value(fa)) {
        return a;
    }
    if (is_root_value(fb)) {
        return b;
    }
    if (fa * fb > 0.0) {
        throw std::runtime_error("azimuth root bisection lost its sign bracket");
    }
    for (int i = 0; i < kRootBisections; ++i) {
        const double m = 0.5 * (a + b);
        const double fm = f(m);
        if (is_root_value(fm)) {
            return m;
        }
        if (fa * fm <= 0.0) {
            b = m;
        } else {
            a = m;
            fa = fm;
        }
    }
    return 0.5 * (a + b);
}

// Splits [a, b] while it holds a sign change or looks like it may hide a pair
// of roots (a tangency or a dip between same-signed ends), then records roots.
// depth 0 is a top-level grid interval, which has no depth limit.
void refine_azimuth_interval(EnvelopeObjective& f, double a, double b, double fa, double fb, int depth,
                             std::vector<double>& roots) {
    const double m = 0.5 * (a + b);
    const double fm = f(m);
    const bool sign_change = fa * fm < 0.0 || fm * fb < 0.0;
    const bool suspect =
        !sign_change && (is_root_value(fa) || is_root_value(fm) || is_root_value(fb) || (fm - fa) * (fb - fm) <= 0.0 ||
                         std::abs(fm) <= 0.8 * std::min(std::abs(fa), std::abs(fb)));
    if ((sign_change || suspect) && b - a > kMinimumAzimuthWidthRad && depth != kRefineDepthLimit) {
        refine_azimuth_interval(f, a, m, fa, fm, depth + 1, roots);
        refine_azimuth_interval(f, m, b, fm, fb, depth + 1, roots);
        return;
    }
    if (fa * fm < 0.0) {
        roots.push_back(bisect_azimuth_root(f, a, m, fa, fm));
    } else if (is_root_value(fa)) {
        roots.push_back(a);
    }
    if (fm * fb < 0.0) {
        roots.push_back(bisect_azimuth_root(f, m, b, fm, fb));
    } else if (is_root_value(fm)) {
        roots.push_back(m);
    }
    if (is_root_value(fb)) {
        roots.push_back(b);
    }
}

// Roots where the objective only touches zero at a sampled local extreme.
void tangency_pass(EnvelopeObjective& f, const std::vector<double>& x, const std::vector<double>& fx,
                   std::vector<double>& roots) {
    for (std::size_t j = 1; j + 1 < x.size(); ++j) {
        const bool local_max = fx[j] >= fx[j - 1] && fx[j] >= fx[j + 1];
        const bool local_min = fx[j] <= fx[j - 1] && fx[j] <= fx[j + 1];
        if (!local_max && !local_min) {
            continue;
        }
        const double theta = golden_section(f, x[j - 1], x[j + 1], local_max);
        const double value = f(theta);
        if (local_max ? value < -kRootToleranceKm : value > kRootToleranceKm) {
            continue;
        }
        if (fx[j - 1] * value <= 0.0) {
            roots.push_back(bisect_azimuth_root(f, x[j - 1], theta, fx[j - 1], value));
        }
        if (value * fx[j + 1] <= 0.0) {
            roots.push_back(bisect_azimuth_root(f, theta, x[j + 1], value, fx[j + 1]));
        }
    }
}

// Geometric sampling into an end of the arc, for roots hugging a limb.
void end_pass(EnvelopeObjective& f, double end, double direction, double width, std::vector<double>& roots) {
    const double d = std::min(0.5 * width, kOneDegreeRad);
    std::vector<double> offsets{0.0};
    for (int k = 0; k <= 44; ++k) {
        offsets.push_back(std::ldexp(d, -k));
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::vector<std::pair<double, double>> samples;
    samples.reserve(offsets.size());
    for (const double offset : offsets) {
        const double theta = end + direction * offset;
        samples.emplace_back(theta, f(theta));
    }
    for (std::size_t i = 1; i < samples.size(); ++i) {
        auto left = samples[i - 1];
        auto right = samples[i];
        if (right.first < left.first) {
            std::swap(left, right);
        }
        const auto [xl, fl] = left;
        const auto [xr, fr] = right;
        if (fl * fr < 0.0) {
            if (is_root_value(fl)) {
                roots.push_back(xl);
            } else if (is_root_value(fr)) {
                roots.push_back(xr);
            } else {
                roots.push_back(bisect_azimuth_root(f, xl, xr, fl, fr));
            }
        } else if (is_root_value(fl)) {
            roots.push_back(xl);
        } else if (is_root_value(fr)) {
            roots.push_back(xr);
        }
    }
}

// Wrapped, ascending, with roots within 1e-4 degree of the previous kept one
// (and across the 0 / 2 pi seam) dropped.
std::vector<double> merge_azimuth_roots(const std::vector<double>& roots) {
    std::vector<double> wrapped;
    wrapped.reserve(roots.size());
    for (const double r : roots) {
        wrapped.push_back(wrap_azimuth(r));
    }
    std::sort(wrapped.begin(), wrapped.end());
    std::vector<double> kept;
    for (const double r : wrapped) {
        if (kept.empty() || r - kept.back() > kMinimumAzimuthWidthRad) {
            kept.push_back(r);
        }
    }
    if (kept.size() >= 2) {
        const double first = kept.front();
        const double last = kept.back();
        if (std::min(last - first, first + kTwoPi - last) <= kMinimumAzimuthWidthRad) {
            kept.pop_back();
        }
    }
    return kept;
}

}  // namespace

std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(const PenumbralShadowBasisRow& shadow_row,
                                                                      const PenumbralShadowRow& before_shadow_row,
                                                                      const PenumbralShadowRow& after_shadow_row) {
    const PenumbralShadowBasis shadow = penumbral_shadow_basis_from_row(shadow_row);
    const PenumbralShadow before = penumbral_shadow_from_row(before_shadow_row);
    const PenumbralShadow after = penumbral_shadow_from_row(after_shadow_row);

    const AzimuthInterval arc = lawful_interval(shadow);
    if (!std::isfinite(arc.lo) || !std::isfinite(arc.hi) || !(arc.lo < arc.hi)) {
        throw std::runtime_error("azimuth root domain must be finite and ordered");
    }
    EnvelopeObjective objective(shadow, before, after);

    const double width = arc.hi - arc.lo;
    const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(width / kOneDegreeRad)));
    const double h = width / static_cast<double>(count);
    std::vector<double> x(count + 1);
    std::vector<double> fx(count + 1);
    for (std::size_t j = 0; j <= count; ++j) {
        x[j] = static_cast<double>(j) * h + arc.lo;
        fx[j] = objective(x[j]);
    }

    std::vector<double> roots;
    for (std::size_t j = 1; j <= count; ++j) {
        refine_azimuth_interval(objective, x[j - 1], x[j], fx[j - 1], fx[j], 0, roots);
    }
    tangency_pass(objective, x, fx, roots);
    end_pass(objective, arc.lo, +1.0, width, roots);
    end_pass(objective, arc.hi, -1.0, width, roots);

    std::vector<PenumbralEnvelopeCandidate> out;
    for (const double theta : merge_azimuth_roots(roots)) {
        if (auto ground = generator_ground_point(shadow, theta)) {
            out.push_back(*ground);
        }
    }
    return out;
}

}  // namespace ulvex::native
