/*
 * Turns an epoch into a record index plus an offset in seconds, then evaluates that record's
 * Chebyshev series. Construction validates the payload once, and the const methods afterwards only
 * read members, so they need no locking. An evaluation takes a location from one of the locate
 * methods, maps its offset to normalised time and passes the record's coefficients to the shared
 * Chebyshev routines.
 */
#include "ephemeris/chebyshev_segment.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "geometry/constants.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {

ChebyshevSegment::ChebyshevSegment(double init, double intlen, std::uint64_t record_count,
                                   std::uint64_t component_count, std::uint64_t coefficient_count,
                                   std::vector<double> coefficients, CoefficientOrder order, const std::string& label)
    : init_(init),
      intlen_(intlen),
      record_count_(record_count),
      component_count_(component_count),
      coefficient_count_(coefficient_count),
      coefficients_(std::move(coefficients)),
      order_(order) {
    // Checks the members, because the `coefficients` parameter has already been moved from. A
    // throw here means no segment comes into being.
    validate_chebyshev_payload(record_count_, component_count_, coefficient_count_, coefficients_, label, init_,
                               intlen_);
    // Stops at the first coefficient that is not +0.0, so a real series costs nothing.
    all_zero_ = std::all_of(coefficients_.begin(), coefficients_.end(),
                            [](double c) { return std::bit_cast<std::uint64_t>(c) == 0; });
}

// A negative count wraps to a huge unsigned value here and is left to the validation in the
// constructor delegated to.
ChebyshevSegment::ChebyshevSegment(ChebyshevPayload payload, CoefficientOrder order, const std::string& label)
    : ChebyshevSegment(payload.init, payload.intlen, static_cast<std::uint64_t>(payload.record_count),
                       static_cast<std::uint64_t>(payload.component_count),
                       static_cast<std::uint64_t>(payload.coefficient_count), std::move(payload.coefficients), order,
                       label) {}

// Each part of the date is reduced to whole records and a remainder before the two are added, so a
// large jd does not swamp a small jd2. With init 0 and one-day records, 1.75 days past J2000 plus
// jd2 = 0.5 gives d = 1, e = 0, b = 108000, f = 1: record 2, offset 21600 s.
ChebyshevSegment::RecordLocation ChebyshevSegment::locate_record(double jd, double jd2) const {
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
        // The negated range test also brings NaN here, since its comparisons are false.
        throw std::invalid_argument("SPK evaluator record index is outside descriptor payload");
    }
    if (g == records) {
        // At the exact end the remainder is 0, so adding length gives normalised time +1 in the
        // last record.
        return {record_count_ - 1, b - length * f + length};
    }
    return {static_cast<std::uint64_t>(g), b - length * f};
}

// `where` must come from this segment: its index is not checked again before the coefficients are
// addressed.
void ChebyshevSegment::values(const RecordLocation& where, std::size_t count, double* out) const {
    chebyshev_components_lanes(record(where), coefficient_count_, count, order_, normalised_time(where), out);
}

void ChebyshevSegment::values_scalar(const RecordLocation& where, std::size_t count, double* out) const {
    chebyshev_components(record(where), coefficient_count_, count, order_, normalised_time(where), out);
}

void ChebyshevSegment::values_and_rates_per_day(const RecordLocation& where, std::size_t count, double* values,
                                                double* rates_per_day) const {
    chebyshev_components_with_rates_lanes(record(where), coefficient_count_, count, order_, normalised_time(where),
                                          values, rates_per_day);
    // d/ds times ds/dt = 2 / intlen per second, times 86400: per day.
    const double to_per_day = 2.0 * kSecondsPerDay;
    // For eight-day records the factor is 172800 / 691200 = 0.25.
    for (std::size_t j = 0; j < count; ++j) {
        rates_per_day[j] = rates_per_day[j] * to_per_day / intlen_;
    }
}

}  // namespace ulvex::native
