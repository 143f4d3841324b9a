#include "eclipse/penumbral_shadow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "geometry/constants.hpp"

namespace ulvex::native {
namespace {

constexpr double kOneDegreeRad = kDegreesToRadians;
constexpr double kGoldenRatio = 0.6180339887498949;
constexpr int kGoldenIterations = 56;
constexpr int kLimbBisections = 52;
constexpr int kRootBisections = 56;
// Objective tolerance (km) below which an envelope value counts as a root.
constexpr double kRootToleranceKm = 1e-12;
// Envelope roots closer than 1e-4 degree are one root; intervals narrower than
// this are not split further.
constexpr double kMinimumAzimuthWidthRad = 1.7453292519943296e-6;
constexpr int kRefineDepthLimit = 24;
// Round-off allowance for unit and orthogonality checks of a shadow row.
constexpr double kRowTolerance = 1e-12;
// A generator passing this close outside the ellipsoid (squared parameter
// half-distance) still counts as touching it.
constexpr double kGroundMissTolerance = -1e-6;
// The memo key keeps 15 decimals of the azimuth, so points that coincide up to
// round-off (grid, midpoints, bisection ends) share one evaluation.
constexpr double kMemoKeyScale = 1e15;

bool finite3(const double* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

Vec3 vec3_at(const double* v) {
    return {v[0], v[1], v[2]};
}

// Azimuth reduced into [0, 2 pi). The guard catches a tiny negative azimuth
// whose shifted remainder rounds up to 2 pi itself.
double wrap_azimuth(double theta) {
    double w = std::fmod(theta, kTwoPi);
    if (w < 0.0) {
        w += kTwoPi;
    }
    if (w >= kTwoPi) {
        w = 0.0;
    }
    return w;
}

void check_basis_vector(const double* values, const Vec3& axis) {
    if (!finite3(values)) {
        throw std::invalid_argument("penumbral shadow basis must be finite");
    }
    const Vec3 b = vec3_at(values);
    if (!(std::abs(b.dot(b) - 1.0) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be unit length");
    }
    if (!(std::abs(axis.dot(b)) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be axis-orthogonal");
    }
}

PenumbralShadow shadow_from_values(const double* row) {
    if (!finite3(row)) {
        throw std::invalid_argument("penumbral shadow plane point must be finite");
    }
    if (!finite3(row + 3)) {
        throw std::invalid_argument("penumbral shadow axis must be finite");
    }
    PenumbralShadow s;
    s.plane_point = vec3_at(row);
    s.axis = vec3_at(row + 3);
    if (!(std::abs(s.axis.dot(s.axis) - 1.0) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow axis must be unit length");
    }
    if (!std::isfinite(row[6]) || !std::isfinite(row[7])) {
        throw std::invalid_argument("penumbral shadow cone terms must be finite");
    }
    s.cone_radius = row[6];
    s.cone_slope = row[7];
    return s;
}

struct GeneratorLine {
    Vec3 point;      // P, on the cone at axial coordinate 0
    Vec3 direction;  // D, advances the axial coordinate by one per unit parameter
};

GeneratorLine generator_at(const PenumbralShadowBasis& b, double theta) {
    const double t = wrap_azimuth(theta);
    const Vec3 w = b.basis_u * std::cos(t) + b.basis_v * std::sin(t);
    return {b.shadow.plane_point + w * b.shadow.cone_radius, b.shadow.axis + w * b.shadow.cone_slope};
}

// Line X(s) = P + s D against (x^2 + y^2)/A^2 + z^2/B^2 = 1, written as
// m s^2 + 2 e s + k = 0; disc is the squared half-distance between the roots.
struct EllipsoidLine {
    double m = 0.0;
    double e = 0.0;
    double disc = 0.0;
};

EllipsoidLine intersect_ellipsoid(const GeneratorLine& g) {
    constexpr double a2 = kWgs84EquatorialRadiusSquaredKm2;
    constexpr double b2 = kWgs84PolarRadiusSquaredKm2;
    const Vec3& p = g.point;
    const Vec3& d = g.direction;
    EllipsoidLine q;
    q.m = (d.x * d.x + d.y * d.y) / a2 + d.z * d.z / b2;
    if (!(q.m > 0.0) || !std::isfinite(q.m)) {
        throw std::runtime_error("ellipsoid-intersection line has no finite direction");
    }
    q.e = (p.x * d.x + p.y * d.y) / a2 + p.z * d.z / b2;
    const double k = (p.x * p.x + p.y * p.y) / a2 + p.z * p.z / b2 - 1.0;
    // The fused form keeps e^2 - m k accurate for generators grazing the limb.
    q.disc = std::fma(k, -q.m, q.e * q.e) / (q.m * q.m);
    return q;
}

double signed_half_chord_sq(const PenumbralShadowBasis& shadow, double theta) {
    const GeneratorLine g = generator_at(shadow, theta);
    return g.direction.dot(g.direction) * intersect_ellipsoid(g).disc;
}

double longitude_deg_of(const Vec3& x) {
    if (std::hypot(x.x, x.y) == 0.0) {
        return 0.0;
    }
    double shifted = std::fmod(std::atan2(x.y, x.x) * kRadiansToDegrees + 180.0, 360.0);
    // atan2 may return a hair below -pi once scaled; keep the result in [-180, 180).
    if (shifted < 0.0) {
        shifted += 360.0;
    }
    if (shifted >= 360.0) {
        shifted = 0.0;
    }
    return shifted - 180.0;
}

std::optional<PenumbralEnvelopeCandidate> generator_ground_point(const PenumbralShadowBasis& shadow,
                                                                 double theta) {
    const GeneratorLine g = generator_at(shadow, theta);
    const EllipsoidLine q = intersect_ellipsoid(g);
    if (q.disc < kGroundMissTolerance) {
        return std::nullopt;
    }
    const double centre = -q.e / q.m;
    const double half = std::sqrt(std::max(q.disc, 0.0));
    const double near = centre - half;
    const double far = centre + half;
    const double moon = shadow.axis_projection;
    double s = 0.0;
    if (near >= moon) {
        s = near;
    } else if (far >= moon) {
        s = far;
    } else {
        return std::nullopt;
    }
    if (s - moon <= kPenumbralLunarRadiusKm) {
        throw std::runtime_error("penumbral generator has no physical Earth intersection beyond the Moon");
    }
    const Vec3 x = g.point + g.direction * s;
    PenumbralEnvelopeCandidate c;
    c.azimuth_rad = wrap_azimuth(theta);
    c.xyz_itrf_km = {x.x, x.y, x.z};
    // On the ellipsoid the surface normal is (x/A^2, y/A^2, z/B^2).
    c.latitude_deg = std::atan2(x.z / kWgs84PolarRadiusSquaredKm2,
                                std::hypot(x.x, x.y) / kWgs84EquatorialRadiusSquaredKm2) *
                     kRadiansToDegrees;
    c.longitude_deg = longitude_deg_of(x);
    c.signed_half_chord_sq_km2 = g.direction.dot(g.direction) * q.disc;
    return c;
}

// Golden-section search on [lo, hi]; returns the midpoint of the final bracket.
template <class F>
double golden_section(F&& f, double lo, double hi, bool maximize) {
    double c = hi - kGoldenRatio * (hi - lo);
    double d = lo + kGoldenRatio * (hi - lo);
    double fc = f(c);
    double fd = f(d);
    for (int i = 0; i < kGoldenIterations; ++i) {
        const bool keep_lower_part = maximize ? (fc > fd) : (fc < fd);
        if (keep_lower_part) {
            hi = d;
            d = c;
            fd = fc;
            c = hi - kGoldenRatio * (hi - lo);
            fc = f(c);
        } else {
            lo = c;
            c = d;
            fc = fd;
            d = lo + kGoldenRatio * (hi - lo);
            fd = f(d);
        }
    }
    return 0.5 * (lo + hi);
}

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
    const double theta = wrap_azimuth(golden_section(
        [&](double t) { return signed_half_chord_sq(shadow, t); }, (a - 1.0) * kOneDegreeRad,
        (a + 1.0) * kOneDegreeRad, maximize));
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

struct AzimuthInterval {
    double lo = 0.0;
    double hi = 0.0;
    bool full = false;
};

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

// Difference of the ground point's clearance in the after and before cones,
// as a function of the generator azimuth (unwrapped), memoised for one search.
class EnvelopeObjective {
public:
    EnvelopeObjective(const PenumbralShadowBasis& shadow, const PenumbralShadow& before,
                      const PenumbralShadow& after)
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

bool is_root_value(double f) {
    return std::abs(f) <= kRootToleranceKm;
}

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
    const bool suspect = !sign_change &&
                         (is_root_value(fa) || is_root_value(fm) || is_root_value(fb) ||
                          (fm - fa) * (fb - fm) <= 0.0 ||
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

PenumbralShadow penumbral_shadow_from_row(const PenumbralShadowRow& row) {
    return shadow_from_values(row.data());
}

PenumbralShadowBasis penumbral_shadow_basis_from_row(const PenumbralShadowBasisRow& row) {
    PenumbralShadowBasis b;
    b.shadow = shadow_from_values(row.data());
    if (!std::isfinite(row[8])) {
        throw std::invalid_argument("penumbral shadow axis projection must be finite");
    }
    b.axis_projection = row[8];
    check_basis_vector(row.data() + 9, b.shadow.axis);
    check_basis_vector(row.data() + 12, b.shadow.axis);
    b.basis_u = vec3_at(row.data() + 9);
    b.basis_v = vec3_at(row.data() + 12);
    if (!(std::abs(b.basis_u.dot(b.basis_v)) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be orthogonal");
    }
    return b;
}

double penumbral_signed_half_chord_sq(const PenumbralShadowBasis& shadow, double theta_rad) {
    return signed_half_chord_sq(shadow, theta_rad);
}

double penumbral_cone_clearance(const PenumbralShadow& shadow, const Vec3& x_km) {
    const Vec3 rel = x_km - shadow.plane_point;
    const double t = rel.dot(shadow.axis);
    const double perp = (rel - shadow.axis * t).norm();
    return t * shadow.cone_slope + shadow.cone_radius - perp;
}

std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralShadowBasisRow& shadow_row) {
    const PenumbralShadowBasis shadow = penumbral_shadow_basis_from_row(shadow_row);
    const AzimuthInterval arc = lawful_interval(shadow);
    return {arc.lo, arc.hi, arc.full ? 1.0 : 0.0};
}

std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(
    const PenumbralShadowBasisRow& shadow_row, const PenumbralShadowRow& before_shadow_row,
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
    const std::size_t count =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(width / kOneDegreeRad)));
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

PenumbralClearanceScanner::PenumbralClearanceScanner(std::vector<double> epochs,
                                                     std::vector<PenumbralShadowRow> shadow_rows)
    : epochs_(std::move(epochs)) {
    const std::size_t n = epochs_.size();
    if (n < 3 || shadow_rows.size() != n) {
        throw std::invalid_argument(
            "penumbral clearance scanner requires at least three paired epochs and shadows");
    }
    if (!std::isfinite(epochs_[0])) {
        throw std::invalid_argument("penumbral clearance epochs must be finite");
    }
    shadows_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        shadows_.push_back(penumbral_shadow_from_row(shadow_rows[i]));
        if (i + 1 < n) {
            if (!std::isfinite(epochs_[i + 1])) {
                throw std::invalid_argument("penumbral clearance epochs must be finite");
            }
            if (!(epochs_[i + 1] > epochs_[i])) {
                throw std::invalid_argument("penumbral clearance epochs must be strictly increasing");
            }
        }
    }
}

PenumbralClearanceScan PenumbralClearanceScanner::scan(const std::array<double, 3>& site_xyz_itrf_km,
                                                       double witness_epoch,
                                                       const PenumbralShadowRow& witness_shadow_row) const {
    if (!finite3(site_xyz_itrf_km.data())) {
        throw std::invalid_argument("penumbral clearance site must be finite");
    }
    if (!std::isfinite(witness_epoch)) {
        throw std::invalid_argument("penumbral clearance witness epoch must be finite");
    }
    if (!(epochs_.front() <= witness_epoch && witness_epoch <= epochs_.back())) {
        throw std::invalid_argument("penumbral clearance witness epoch must lie inside the scanner interval");
    }
    const PenumbralShadow witness = penumbral_shadow_from_row(witness_shadow_row);
    const Vec3 site = vec3_at(site_xyz_itrf_km.data());

    std::vector<std::pair<double, double>> samples;
    samples.reserve(epochs_.size() + 1);
    for (std::size_t i = 0; i < epochs_.size(); ++i) {
        samples.emplace_back(epochs_[i], penumbral_cone_clearance(shadows_[i], site));
    }
    if (!std::binary_search(epochs_.begin(), epochs_.end(), witness_epoch)) {
        samples.emplace_back(witness_epoch, penumbral_cone_clearance(witness, site));
        std::sort(samples.begin(), samples.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    PenumbralClearanceScan out;
    out.sampled_maximum = -std::numeric_limits<double>::infinity();
    for (const auto& sample : samples) {
        out.sampled_maximum = std::max(out.sampled_maximum, sample.second);
    }
    for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
        const double c = samples[k].second;
        if (!(c < samples[k - 1].second) && !(c < samples[k + 1].second)) {
            out.local_maximum_brackets.push_back(
                {samples[k - 1].first, samples[k].first, samples[k + 1].first});
        }
    }
    return out;
}

}  // namespace ulvex::native
