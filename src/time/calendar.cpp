#include "time/calendar.hpp"

#include <cmath>
#include <stdexcept>

namespace ulvex::native {
namespace {

// Non-finite and out-of-range doubles have no integer value; give them a defined
// one (0 for NaN, saturation otherwise) instead of undefined behaviour.
long long saturating_integer(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 9.2e18) {
        return 9200000000000000000LL;
    }
    if (v <= -9.2e18) {
        return -9200000000000000000LL;
    }
    return static_cast<long long>(v);
}

}  // namespace

double julian_day(long long year, long long month, long long day, double hour) {
    double y = static_cast<double>(year);
    double m = static_cast<double>(month);
    if (month < 3) {
        y -= 1.0;
        m += 12.0;
    }
    const double a = std::floor(y / 100.0);
    const double b = 2.0 - a + std::floor(a / 4.0);
    return b + std::floor(365.25 * (y + 4716.0)) + std::floor(30.6001 * (m + 1.0)) + static_cast<double>(day) - 1524.5 +
           hour / 24.0;
}

CalendarDate calendar_from_jd(double jd) {
    // Beyond 2^52 days a double no longer tells one day from the next, and far
    // beyond it the month and day come out of the formula as nonsense (month -1).
    // Non-finite dates keep their non-finite hour.
    if (std::isfinite(jd) && !(std::fabs(jd) <= kCalendarMaxAbsJulianDate)) {
        throw std::invalid_argument("calendar_from_jd: jd must be within +/-4503599627370496 days (2^52)");
    }
    const double z = std::floor(jd + 0.5);
    const double f = (jd + 0.5) - z;
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    const double a = z + 1.0 + alpha - std::floor(alpha / 4.0);
    const double b = a + 1524.0;
    const double c = std::floor((b - 122.1) / 365.25);
    const double dd = std::floor(365.25 * c);
    const double e = std::floor((b - dd) / 30.6001);
    CalendarDate out;
    out.day = saturating_integer(b - dd - std::floor(30.6001 * e));
    out.month = saturating_integer(e < 14.0 ? e - 1.0 : e - 13.0);
    out.year = saturating_integer(out.month > 2 ? c - 4716.0 : c - 4715.0);
    out.hour = f * 24.0;
    return out;
}

}  // namespace ulvex::native
