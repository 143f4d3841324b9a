/*
 * Unpacks the words of an SPK type 20 segment and computes position and velocity from them.
 * Parsing settles only the sizes; the segment's constructor then checks the numbers themselves and
 * converts the start and interval to seconds. For each axis, state evaluates the velocity series
 * and its integral together, then scales both to kilometres and seconds.
 */
#include "ephemeris/chebyshev_velocity.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "ephemeris/segment_words.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

constexpr std::int32_t kType = 20;

// Clenshaw sums at s of the series c_0..c_d and of its integral from 0 to s
// (whose coefficients b_1 = c_0 - c_2 / 2, b_j = (c_(j-1) - c_(j+1)) / 2j are
// formed on the fly).
void series_and_integral(const double* c, std::int32_t degree, double s, double& value, double& integral) {
    // Coefficients past the degree count as zero: the integral has one term more than the series,
    // and its formulas reach up to c_(degree + 2).
    const auto coefficient = [&](std::int32_t j) { return j <= degree ? c[j] : 0.0; };
    double b1 = 0.0;
    double b2 = 0.0;
    for (std::int32_t j = degree; j >= 1; --j) {
        const double b0 = 2.0 * s * b1 - b2 + c[j];
        b2 = b1;
        b1 = b0;
    }
    value = s * b1 - b2 + c[0];
    // The integral's series at s and at 0 (where T_j is 0 for odd j, (-1)^(j/2) for even).
    double i1 = 0.0;
    double i2 = 0.0;
    double at_zero = 0.0;
    // For c = {3, 4} the velocity is 3 + 4s. The loop forms b_2 = 4 / 4 = 1 and b_1 = 3, at_zero
    // becomes -1, and the result is 3s + 2s^2, which is zero at s = 0 as the midpoint position
    // requires.
    for (std::int32_t j = degree + 1; j >= 1; --j) {
        const double b =
            j == 1 ? coefficient(0) - 0.5 * coefficient(2) : (coefficient(j - 1) - coefficient(j + 1)) / (2.0 * j);
        const double i0 = 2.0 * s * i1 - i2 + b;
        i2 = i1;
        i1 = i0;
        if (j % 2 == 0) {
            at_zero += (j % 4 == 0) ? b : -b;
        }
    }
    integral = s * i1 - i2 - at_zero;
}

}  // namespace

ChebyshevVelocityPayload parse_chebyshev_velocity_payload(const std::vector<double>& words) {
    ChebyshevVelocityPayload p;
    const double size = static_cast<double>(words.size());
    std::int32_t rsize = 0;
    // The length test comes first because the trailer is indexed back from the end.
    if (words.size() < 7 || !whole_in(words.back(), 1.0, size, p.record_count) ||
        !whole_in(words[words.size() - 2], 6.0, size, rsize) || rsize % 3 != 0) {
        throw_payload_sizing(kType);
    }
    // Both counts are bounded by the segment's length, so the product cannot overflow.
    const auto n = static_cast<std::size_t>(p.record_count);
    const auto record_words = static_cast<std::size_t>(rsize);
    if (n > words.size() / record_words || n * record_words + 7 != words.size()) {
        throw_payload_length(kType);
    }
    // Each axis takes degree + 2 words, so RSIZE 36 gives degree 10 and the smallest, 6, gives
    // degree 0.
    p.degree = rsize / 3 - 2;
    p.distance_scale_km = words[words.size() - 7];
    p.time_scale_s = words[words.size() - 6];
    p.start_jd = words[words.size() - 5];
    p.start_fraction = words[words.size() - 4];
    p.interval_days = words[words.size() - 3];
    p.records.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n * record_words));
    return p;
}

ChebyshevVelocitySegment::ChebyshevVelocitySegment(ChebyshevVelocityPayload payload, const std::string& label)
    : segment_(std::move(payload)) {
    const auto& p = segment_;
    // The large Julian dates are subtracted before the fraction is added, which keeps the
    // fraction's low digits.
    start_et_ = ((p.start_jd - kJ2000JulianDate) + p.start_fraction) * kSecondsPerDay;
    interval_s_ = p.interval_days * kSecondsPerDay;
    if (!(std::isfinite(p.distance_scale_km) && p.distance_scale_km > 0.0 && std::isfinite(p.time_scale_s) &&
          p.time_scale_s > 0.0 && std::isfinite(interval_s_) && interval_s_ > 0.0 && std::isfinite(start_et_) &&
          std::isfinite(start_et_ + interval_s_ * p.record_count))) {
        throw std::invalid_argument(label + ": scales and interval must be finite and positive, start finite");
    }
    if (!std::all_of(p.records.begin(), p.records.end(), [](double v) { return std::isfinite(v); })) {
        throw std::invalid_argument(label + ": records must be finite");
    }
}

void ChebyshevVelocitySegment::state(double et, double* out6) const {
    const auto& p = segment_;
    // An epoch on a boundary belongs to the later record, except at the end of the last one.
    // Outside the records the end record's series is extrapolated, with s beyond -1 or +1. The
    // clamp needs a record count of at least 1.
    const double index = std::clamp(std::floor((et - start_et_) / interval_s_), 0.0, p.record_count - 1.0);
    const auto record = static_cast<std::size_t>(index);
    const double radius = 0.5 * interval_s_;
    const double mid = start_et_ + index * interval_s_ + radius;
    const double s = (et - mid) / radius;
    const auto stride = static_cast<std::size_t>(p.degree) + 2;
    const double* words = p.records.data() + record * 3 * stride;
    const double velocity_scale = p.distance_scale_km / p.time_scale_s;
    for (std::size_t k = 0; k < 3; ++k) {
        const double* c = words + k * stride;
        double value = 0.0;
        double integral = 0.0;
        series_and_integral(c, p.degree, s, value, integral);
        // The integral is taken over s, so the radius turns it into seconds and TSCALE into the
        // file's time unit before the midpoint position is added.
        out6[k] = p.distance_scale_km * (c[stride - 1] + integral * radius / p.time_scale_s);
        out6[k + 3] = value * velocity_scale;
    }
}

}  // namespace ulvex::native
