// Calendar dates and Julian dates, proleptic Gregorian for every year (there is
// no switch to the Julian calendar before 1582). The time scale of a Julian date
// is whatever the caller's parameter name says.
#pragma once

namespace ulvex::native {

struct CalendarDate {
    long long year = 0;
    long long month = 0;
    long long day = 0;
    double hour = 0.0;  // fractional hours since 0h of that day
};

// Julian date of a calendar date and fractional hour (Meeus's algorithm with the
// Gregorian correction applied to every date). Month and day are not validated.
double julian_day(long long year, long long month, long long day, double hour = 0.0);

// Largest |jd| with a calendar date: 2^52 days, where consecutive doubles are one
// day apart.
inline constexpr double kCalendarMaxAbsJulianDate = 4503599627370496.0;

// Inverse of julian_day for valid dates; the Gregorian branch is always taken.
// Throws std::invalid_argument "calendar_from_jd: jd must be within
// +/-4503599627370496 days (2^52)" for a finite jd beyond the cap; a NaN or
// infinite jd gives a NaN hour.
CalendarDate calendar_from_jd(double jd);

}  // namespace ulvex::native
