/*
 * Computes a state from orbital elements that drift at constant rates. The constructor unpacks and
 * checks the words and builds, once, the rotation from the reference plane to the segment's frame.
 * state moves the elements to the epoch, solves Kepler's equation, forms position and velocity
 * along the in-orbit axes f and g, and rotates both. Varying quantities are carried together with
 * their time derivatives, so a change to a position formula needs the matching change in its
 * derivative.
 */
#include "ephemeris/equinoctial_elements.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ephemeris/segment_words.hpp"
#include "geometry/angles.hpp"

namespace ulvex::native {

EquinoctialPayload parse_equinoctial_payload(const std::vector<double>& words) {
    // The copy below fills an array of fixed size, so the count is settled first.
    if (words.size() != kEquinoctialWords) {
        throw_payload_length(17);
    }
    EquinoctialPayload p;
    std::copy(words.begin(), words.end(), p.words.begin());
    return p;
}

EquinoctialOrbit::EquinoctialOrbit(const EquinoctialPayload& payload, const std::string& label) {
    const auto& w = payload.words;
    for (const double v : w) {
        if (!std::isfinite(v)) {
            throw std::invalid_argument(label + ": elements must be finite");
        }
    }
    epoch_ = w[0];
    a_ = w[1];
    h_ = w[2];
    k_ = w[3];
    mean_longitude_ = w[4];
    p_ = w[5];
    q_ = w[6];
    periapsis_rate_ = w[7];
    mean_longitude_rate_ = w[8];
    node_rate_ = w[9];
    // An eccentricity below 1 keeps the slope of Kepler's equation and the square root in state
    // positive.
    if (!(a_ > 0.0 && h_ * h_ + k_ * k_ < 1.0)) {
        throw std::invalid_argument(label + ": semi-major axis must be positive and eccentricity below 1");
    }
    const double ra = w[10];
    const double dec = w[11];
    // x lies on the equator 90 degrees ahead of the pole's right ascension and has unit length
    // even when dec is 90 degrees. y is z cross x: ra = 0 and dec = 90 degrees give x = (0, 1, 0),
    // y = (-1, 0, 0).
    const double x[3] = {-std::sin(ra), std::cos(ra), 0.0};
    const double z[3] = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    for (int r = 0; r < 3; ++r) {
        to_frame_[3 * r] = x[r];
        to_frame_[3 * r + 1] = y[r];
        to_frame_[3 * r + 2] = z[r];
    }
}

void EquinoctialOrbit::state(double et, double* out6) const {
    const double dt = et - epoch_;
    // The periapsis and the node turn at constant rates: (h, k) and (p, q) rotate.
    const double e = std::hypot(h_, k_);
    const double periapsis = std::atan2(h_, k_) + periapsis_rate_ * dt;
    const double h = e * std::sin(periapsis);
    const double k = e * std::cos(periapsis);
    // Turning leaves e unchanged, so each derivative is the rate times the other component, with a
    // sign.
    const double hd = periapsis_rate_ * k;
    const double kd = -periapsis_rate_ * h;
    const double tan_half_i = std::hypot(p_, q_);
    const double node = std::atan2(p_, q_) + node_rate_ * dt;
    const double p = tan_half_i * std::sin(node);
    const double q = tan_half_i * std::cos(node);
    const double pd = node_rate_ * q;
    const double qd = -node_rate_ * p;

    // Kepler's equation L = F + h cos F - k sin F: its left side grows with F
    // (at the rate 1 - e cos(F - periapsis) > 0) and its root lies within e of L,
    // so Newton steps kept inside that bracket converge.
    double lambda = std::fmod(mean_longitude_ + mean_longitude_rate_ * dt, kTwoPi);
    // fmod keeps the sign of its argument: a longitude of -1 becomes about 5.28.
    if (lambda < 0.0) {
        lambda += kTwoPi;
    }
    double lo = lambda - e;
    double hi = lambda + e;
    double f_long = lambda;
    for (int i = 0; i < 100; ++i) {
        const double g = f_long + h * std::cos(f_long) - k * std::sin(f_long) - lambda;
        // A circular orbit stops here on the first pass, its bracket being a single point.
        if (g == 0.0) {
            break;
        }
        (g < 0.0 ? lo : hi) = f_long;
        // With h = 0, k = 0.1 and lambda = 1 the first step goes from 1 to about 1.089, inside the
        // bracket (1, 1.1). A step that leaves the bracket is replaced by its midpoint.
        double next = f_long - g / (1.0 - h * std::sin(f_long) - k * std::cos(f_long));
        if (!(next > lo && next < hi)) {
            next = 0.5 * (lo + hi);
        }
        if (next == f_long) {
            break;
        }
        f_long = next;
    }
    const double sf = std::sin(f_long);
    const double cf = std::cos(f_long);
    // b depends on h and k through e alone, which is constant, so the rates below have no term for
    // its change.
    const double b = 1.0 / (1.0 + std::sqrt(1.0 - h * h - k * k));
    // Kepler's equation differentiated in time and solved for the rate of F.
    const double fd = (mean_longitude_rate_ - hd * cf + kd * sf) / (1.0 - h * sf - k * cf);
    const double hkb_d = (hd * k + h * kd) * b;
    const double x1 = a_ * ((1.0 - h * h * b) * cf + h * k * b * sf - k);
    const double y1 = a_ * ((1.0 - k * k * b) * sf + h * k * b * cf - h);
    const double x1d =
        a_ * (-2.0 * h * hd * b * cf - (1.0 - h * h * b) * sf * fd + hkb_d * sf + h * k * b * cf * fd - kd);
    const double y1d =
        a_ * (-2.0 * k * kd * b * sf + (1.0 - k * k * b) * cf * fd + hkb_d * cf - h * k * b * sf * fd - hd);
    // Constant in time as well, since the node's turning preserves p * p + q * q; df and dg
    // therefore differentiate the numerators alone.
    const double den = 1.0 + p * p + q * q;
    const double f[3] = {(1.0 - p * p + q * q) / den, 2.0 * p * q / den, -2.0 * p / den};
    const double g[3] = {2.0 * p * q / den, (1.0 + p * p - q * q) / den, 2.0 * q / den};
    const double df[3] = {(-2.0 * p * pd + 2.0 * q * qd) / den, 2.0 * (pd * q + p * qd) / den, -2.0 * pd / den};
    const double dg[3] = {2.0 * (pd * q + p * qd) / den, (2.0 * p * pd - 2.0 * q * qd) / den, 2.0 * qd / den};
    double r[3];
    double v[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = x1 * f[i] + y1 * g[i];
        v[i] = x1d * f[i] + y1d * g[i] + x1 * df[i] + y1 * dg[i];
    }
    for (int row = 0; row < 3; ++row) {
        const double* m = to_frame_.data() + 3 * row;
        // The rotation is fixed in time, so the velocity needs no extra term.
        out6[row] = m[0] * r[0] + m[1] * r[1] + m[2] * r[2];
        out6[row + 3] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    }
}

}  // namespace ulvex::native
