/*
 * Evaluates one segment by dispatching on the payload form held in a variant, which the chosen
 * constructor fixes for good. A query first checks coverage, then tries state_in_seconds, which
 * serves the forms that take seconds since J2000. If that declines, the Hermite table or the
 * Chebyshev records are evaluated by Julian date instead. Both query methods keep this order, and
 * their closing std::get relies on the other forms having returned already. The factory at the end
 * turns a decoded segment into the matching constructor call.
 */
#include "evaluators/spk_segment_evaluator.hpp"

#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

constexpr const char* kLabel = "SpkSegmentEvaluator";

CoefficientOrder coefficient_order(bool ascending) {
    return ascending ? CoefficientOrder::Ascending : CoefficientOrder::Descending;
}

}  // namespace

SpkSegmentEvaluator::SpkSegmentEvaluator(std::uint32_t data_type, bool ascending, double jd_start, double jd_end,
                                         ChebyshevPayload payload)
    : data_type_(data_type),
      jd_start_(jd_start),
      jd_end_(jd_end),
      data_(ChebyshevSegment(std::move(payload), coefficient_order(ascending), kLabel)) {
    compute_as_operand();
}

// The type number is fixed here because this payload form serves type 13 alone; constructors whose
// payload form covers several types take the number as an argument.
SpkSegmentEvaluator::SpkSegmentEvaluator(double jd_start, double jd_end, Type13Payload payload)
    : data_type_(13), jd_start_(jd_start), jd_end_(jd_end), data_(HermiteTable(std::move(payload), kLabel)) {
    compute_as_operand();
}

SpkSegmentEvaluator::SpkSegmentEvaluator(std::uint32_t data_type, double jd_start, double jd_end,
                                         DifferenceLinePayload payload)
    : data_type_(data_type),
      jd_start_(jd_start),
      jd_end_(jd_end),
      data_(DifferenceLineTable(std::move(payload), kLabel)) {}

SpkSegmentEvaluator::SpkSegmentEvaluator(std::uint32_t data_type, double jd_start, double jd_end,
                                         StateTablePayload payload)
    : data_type_(data_type), jd_start_(jd_start), jd_end_(jd_end), data_(StateTable(std::move(payload), kLabel)) {}

SpkSegmentEvaluator::SpkSegmentEvaluator(double jd_start, double jd_end, TwoBodyStatePayload payload)
    : data_type_(5), jd_start_(jd_start), jd_end_(jd_end), data_(TwoBodyStateTable(std::move(payload), kLabel)) {}

SpkSegmentEvaluator::SpkSegmentEvaluator(double jd_start, double jd_end, const EquinoctialPayload& payload)
    : data_type_(17), jd_start_(jd_start), jd_end_(jd_end), data_(EquinoctialOrbit(payload, kLabel)) {}

SpkSegmentEvaluator::SpkSegmentEvaluator(double jd_start, double jd_end, ChebyshevVelocityPayload payload)
    : data_type_(20),
      jd_start_(jd_start),
      jd_end_(jd_end),
      data_(ChebyshevVelocitySegment(std::move(payload), kLabel)) {}

// Returns false with out6 untouched for the two forms evaluated by Julian date, which tells the
// caller to go on to them. The day difference and jd2 are scaled separately: with J2000 at JD
// 2451545.0, jd = 2451546.0 and jd2 = 0.25 give et = 86400 + 21600 = 108000 s. Adding jd2 to jd
// first would round it to the spacing of doubles at that size, about 40 microseconds.
bool SpkSegmentEvaluator::state_in_seconds(double jd, double jd2, double* out6) const {
    // jd - J2000 is exact for every date of interest, so jd2 keeps its precision.
    const double et = (jd - kJ2000JulianDate) * kSecondsPerDay + jd2 * kSecondsPerDay;
    return std::visit(
        [&](const auto& data) {
            using Data = std::decay_t<decltype(data)>;
            // The choice is made at compile time for each alternative. HermiteTable also has a
            // state method, but it expects a Julian date, so letting it fall into the other branch
            // would compile and evaluate it at a wrong epoch.
            if constexpr (std::is_same_v<Data, ChebyshevSegment> || std::is_same_v<Data, HermiteTable>) {
                return false;
            } else {
                data.state(et, out6);
                return true;
            }
        },
        data_);
}

// Tests the rounded sum, so an epoch beyond a bound by less than about 20 microseconds can round
// onto the bound and count as inside. A NaN or infinite sum is refused whatever the bounds are.
bool SpkSegmentEvaluator::covers(double jd, double jd2) const {
    const double w = jd + jd2;
    return std::isfinite(w) && w >= jd_start_ && w <= jd_end_;
}

void SpkSegmentEvaluator::require_coverage(double jd, double jd2) const {
    if (!covers(jd, jd2)) {
        throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage");
    }
}

Vec3 SpkSegmentEvaluator::position(double jd, double jd2) const {
    require_coverage(jd, jd2);
    double values[6] = {};
    if (state_in_seconds(jd, jd2, values)) {
        return {values[0], values[1], values[2]};
    }
    // The table takes one Julian date, so the two parts are added here and jd2 is rounded to the
    // resolution of the sum, unlike in the record lookup below.
    if (const auto* table = std::get_if<HermiteTable>(&data_)) {
        table->state(jd + jd2, values);
        return {values[0], values[1], values[2]};
    }
    const auto& segment = std::get<ChebyshevSegment>(data_);
    const ChebyshevSegment::RecordLocation where = segment.locate_record(jd, jd2);
    if (data_type_ == 2) {
        segment.values(where, 3, values);
    } else {
        // Type 3: the position rows open the record; the scalar form gives them
        // exactly as an evaluation of all six components would.
        segment.values_scalar(where, 3, values);
    }
    return {values[0], values[1], values[2]};
}

std::pair<Vec3, Vec3> SpkSegmentEvaluator::position_and_velocity(double jd, double jd2) const {
    require_coverage(jd, jd2);
    double values[6] = {};
    // These forms deliver km/s, hence the scaling to a daily rate: 30 km/s becomes 2592000 km/day.
    // The Hermite branch below returns its velocities unscaled because the table already
    // differentiates per day.
    if (state_in_seconds(jd, jd2, values)) {
        return {{values[0], values[1], values[2]},
                {values[3] * kSecondsPerDay, values[4] * kSecondsPerDay, values[5] * kSecondsPerDay}};
    }
    if (const auto* table = std::get_if<HermiteTable>(&data_)) {
        table->state(jd + jd2, values);
        return {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
    }
    const auto& segment = std::get<ChebyshevSegment>(data_);
    const ChebyshevSegment::RecordLocation where = segment.locate_record(jd, jd2);
    // A type 2 record holds position series only, so the velocity has to come from differentiating
    // them. A type 3 record carries three velocity series after the position ones, and all six are
    // evaluated alike.
    if (data_type_ == 2) {
        double rates[3] = {};
        segment.values_and_rates_per_day(where, 3, values, rates);
        return {{values[0], values[1], values[2]}, {rates[0], rates[1], rates[2]}};
    }
    segment.values_scalar(where, 6, values);
    return {{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
}

// The whole date arrives in t, so a caller that needs a finer time than one double can hold must
// use the two-part methods directly.
StateVector SpkSegmentEvaluator::compute_state(double t) const {
    const auto [p, v] = position_and_velocity(t, 0.0);
    return StateVector{{p.x, p.y, p.z, v.x, v.y, v.z}};
}

Vec3 SpkSegmentEvaluator::compute_position(double t) const { return position(t, 0.0); }

// Takes the segment by value so that the payload's arrays can be moved into the evaluator instead
// of copied. The variant holds one alternative at a time, so the order of the tests does not
// matter.
std::shared_ptr<SpkSegmentEvaluator> make_spk_segment_evaluator(SpkSegmentData segment) {
    const SegmentCoverage coverage = segment.coverage;
    if (auto* states = std::get_if<Type13Payload>(&segment.payload)) {
        return std::make_shared<SpkSegmentEvaluator>(coverage.jd_start, coverage.jd_end, std::move(*states));
    }
    if (auto* lines = std::get_if<DifferenceLinePayload>(&segment.payload)) {
        return std::make_shared<SpkSegmentEvaluator>(segment.data_type, coverage.jd_start, coverage.jd_end,
                                                     std::move(*lines));
    }
    if (auto* table = std::get_if<StateTablePayload>(&segment.payload)) {
        return std::make_shared<SpkSegmentEvaluator>(segment.data_type, coverage.jd_start, coverage.jd_end,
                                                     std::move(*table));
    }
    if (auto* states = std::get_if<TwoBodyStatePayload>(&segment.payload)) {
        return std::make_shared<SpkSegmentEvaluator>(coverage.jd_start, coverage.jd_end, std::move(*states));
    }
    if (auto* elements = std::get_if<EquinoctialPayload>(&segment.payload)) {
        return std::make_shared<SpkSegmentEvaluator>(coverage.jd_start, coverage.jd_end, *elements);
    }
    if (auto* series = std::get_if<ChebyshevVelocityPayload>(&segment.payload)) {
        return std::make_shared<SpkSegmentEvaluator>(coverage.jd_start, coverage.jd_end, std::move(*series));
    }
    // std::get throws std::bad_variant_access if the payload is of a form not tested above, so a
    // new form needs its own branch before this one.
    return std::make_shared<SpkSegmentEvaluator>(segment.data_type, segment.ascending, coverage.jd_start,
                                                 coverage.jd_end,
                                                 std::move(std::get<ChebyshevPayload>(segment.payload)));
}

std::shared_ptr<SpkSegmentEvaluator> load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                                std::int32_t end_i, bool little_endian,
                                                                std::int32_t data_type) {
    return make_spk_segment_evaluator(read_spk_segment(path, {start_i, end_i, data_type}, little_endian));
}

}  // namespace ulvex::native
