/*
 * Evaluates position and velocity at an epoch given as a two-part Julian date, jd + jd2. The
 * constructors take over a payload and validate it; each evaluation then checks the descriptor's
 * coverage before anything else. Type 13 goes to Hermite interpolation over its table of states.
 * Other types find the record holding the epoch, map the time within it to s in [-1, 1], and sum
 * the Chebyshev series in the order given by ascending_.
 */
#include "ephemeris/spk_segment_evaluator.hpp"

#include <cmath>
#include <stdexcept>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/hermite.hpp"
#include "geometry/constants.hpp"

namespace ulvex::native {
namespace {

constexpr const char* kLabel = "SpkSegmentEvaluator";

}  // namespace

SpkSegmentEvaluator::SpkSegmentEvaluator(std::uint32_t data_type, bool ascending, double jd_start, double jd_end,
                                         ChebyshevPayload payload)
    : data_type_(data_type),
      ascending_(ascending),
      jd_start_(jd_start),
      jd_end_(jd_end),
      init_(payload.init),
      intlen_(payload.intlen),
      record_count_(static_cast<std::uint64_t>(payload.record_count)),
      component_count_(static_cast<std::uint64_t>(payload.component_count)),
      coefficient_count_(static_cast<std::uint64_t>(payload.coefficient_count)),
      coefficients_(std::move(payload.coefficients)) {
    // Checks the members, not the payload, whose coefficients have been moved out by now.
    validate_chebyshev_payload(record_count_, component_count_, coefficient_count_, coefficients_, kLabel, init_,
                               intlen_);
}

// ascending_ has no effect for type 13, which returns before a coefficient order is chosen.
SpkSegmentEvaluator::SpkSegmentEvaluator(double jd_start, double jd_end, Type13Payload payload)
    : data_type_(13),
      ascending_(false),
      jd_start_(jd_start),
      jd_end_(jd_end),
      epochs_(std::move(payload.epochs)),
      states_(std::move(payload.states)),
      window_(static_cast<std::uint64_t>(payload.window_size)) {
    validate_type13_payload(epochs_, states_, window_, kLabel);
}

SpkSegmentEvaluator::RecordLocation SpkSegmentEvaluator::locate_record(double jd, double jd2) const {
    const double length = intlen_;
    const double a = (jd - kJ2000JulianDate) * kSecondsPerDay - init_;
    const double d = std::floor(a / length);
    const double e = std::floor(jd2 * kSecondsPerDay / length);
    const double b = (jd2 * kSecondsPerDay - length * e) + (a - length * d);
    const double f = std::floor(b / length);
    const double g = d + e + f;
    const auto records = static_cast<double>(record_count_);
    // Compared as a double: a descriptor reaching far past its records must not
    // turn into an out-of-range integer conversion.
    if (!(g >= 0.0 && g <= records)) {
        throw std::invalid_argument("SPK evaluator record index is outside descriptor payload");
    }
    // The instant at which the last record ends has no record of its own. With 10 records, g = 10
    // and remainder 0 become record 9 at offset length, which is s = 1.
    if (g == records) {
        return {record_count_ - 1, b - length * f + length};
    }
    return {static_cast<std::uint64_t>(g), b - length * f};
}

void SpkSegmentEvaluator::require_coverage(double jd, double jd2) const {
    const double w = jd + jd2;
    // Both ends are included, and the negated form turns away NaN.
    if (!(std::isfinite(w) && w >= jd_start_ && w <= jd_end_)) {
        throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage");
    }
}

std::pair<const double*, double> SpkSegmentEvaluator::chebyshev_record(double jd, double jd2) const {
    const RecordLocation where = locate_record(jd, jd2);
    // An offset of 21600 s in an 86400 s record gives 0.25 * 2 - 1 = -0.5.
    const double s = where.offset_s / intlen_ * 2.0 - 1.0;
    // Records lie end to end: with 3 components of 11 coefficients, record 2 starts at element 66.
    return {coefficients_.data() + where.index * component_count_ * coefficient_count_, s};
}

Vec3 SpkSegmentEvaluator::position(double jd, double jd2) const {
    require_coverage(jd, jd2);
    double values[6] = {};
    if (data_type_ == 13) {
        hermite_type13_state(epochs_.data(), states_.data(), epochs_.size(), window_, jd + jd2, values);
        return {values[0], values[1], values[2]};
    }
    const auto [record, s] = chebyshev_record(jd, jd2);
    const CoefficientOrder order = ascending_ ? CoefficientOrder::Ascending : CoefficientOrder::Descending;
    if (data_type_ == 2) {
        chebyshev_components_lanes(record, coefficient_count_, 3, order, s, values);
    } else {
        // Type 3: the position rows open the record; the scalar form gives them
        // exactly as an evaluation of all six components would.
        chebyshev_components(record, coefficient_count_, 3, order, s, values);
    }
    return {values[0], values[1], values[2]};
}

std::pair<Vec3, Vec3> SpkSegmentEvaluator::position_and_velocity(double jd, double jd2) const {
    require_coverage(jd, jd2);
    double values[6] = {};
    if (data_type_ == 13) {
        hermite_type13_state(epochs_.data(), states_.data(), epochs_.size(), window_, jd + jd2, values);
        return {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
    }
    const auto [record, s] = chebyshev_record(jd, jd2);
    const CoefficientOrder order = ascending_ ? CoefficientOrder::Ascending : CoefficientOrder::Descending;
    if (data_type_ == 2) {
        double rates[3] = {};
        chebyshev_components_with_rates_lanes(record, coefficient_count_, 3, order, s, values, rates);
        // d/ds times ds/dt = 2 / intlen per second, times 86400: km/day.
        const double to_per_day = 2.0 * kSecondsPerDay;
        // For a record of 172800 s the factor is 2 * 86400 / 172800 = 1; halving the length
        // doubles it.
        return {{values[0], values[1], values[2]},
                {rates[0] * to_per_day / intlen_, rates[1] * to_per_day / intlen_, rates[2] * to_per_day / intlen_}};
    }
    // Here velocity has rows of its own, the last three of six, and is not a derivative of the
    // position series.
    chebyshev_components(record, coefficient_count_, 6, order, s, values);
    return {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
}

StateVector SpkSegmentEvaluator::compute_state(double t) const {
    // A single double near 2451545 resolves about 40 microseconds; callers needing finer epochs
    // should pass a split date to position_and_velocity.
    const auto [p, v] = position_and_velocity(t, 0.0);
    return StateVector{{p.x, p.y, p.z, v.x, v.y, v.z}};
}

}  // namespace ulvex::native
