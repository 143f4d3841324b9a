// Constants of the eclipse canon (Espenak and Meeus, Five Millennium Canon of
// Solar Eclipses, 2006; of Lunar Eclipses, 2009) and the mean lunation that
// seeds the eclipse searches.
#pragma once

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"

namespace ulvex::native {

// Solar radius 959.63 arcseconds at one astronomical unit (Auwers), in km.
inline constexpr double kSolarRadiusKm = 959.63 * kArcsecondsToRadians * kAstronomicalUnitKm;
// Lunar radius in Earth equatorial radii: the mean radius, for the penumbral
// shadow, every outer contact and the magnitude of an annular eclipse.
inline constexpr double kLunarRadiusMeanEarthRadii = 0.2725076;
// The smaller radius through the deepest limb valleys, for the umbral cone on
// either side of its vertex: the paths and durations of the total and the
// annular phases.
inline constexpr double kLunarRadiusUmbralEarthRadii = 0.272281;
// Danjon's enlargement of the Earth's shadow by its atmosphere: the Moon's
// parallax is taken 1 % larger.
inline constexpr double kDanjonParallaxFactor = 1.01;

// Chauvenet's enlargement (Explanatory Supplement, 1961), used by the NASA
// lunar eclipse catalogue's magnitudes: shadow radii 1/50 larger, built on the
// Moon's parallax scaled to the Earth's radius at latitude 45 degrees.
inline constexpr double kChauvenetShadowFactor = 1.02;
inline constexpr double kChauvenetParallaxScale = 0.99834;

// Mean new moon of lunation 0 (2000 January 6, TT) and the mean synodic month
// (Meeus, Astronomical Algorithms, eq. 49.1). A true syzygy lies within about
// 0.7 day of its mean epoch.
inline constexpr double kMeanNewMoonJd = 2451550.09766;
inline constexpr double kSynodicMonthDays = 29.530588861;
// Half-width of the window searched about each mean syzygy.
inline constexpr double kSyzygyWindowDays = 1.5;

// The Moon's mean argument of latitude (its mean angular distance from the
// ascending node) at the mean syzygy of lunation k, degrees (Meeus, Astronomical
// Algorithms, ch. 49); k is whole for new moons, half-integer for full moons.
inline double mean_argument_of_latitude_deg(double k) {
    const double t = k / 1236.85;  // Julian centuries from 2000
    return 160.7108 + 390.67050284 * k - 0.0016118 * t * t - 0.00000227 * t * t * t + 0.000000011 * t * t * t * t;
}
// No eclipse, solar or lunar, happens at a syzygy whose mean argument of latitude
// lies more than about 21 degrees from a node (|sin F| > 0.36; Meeus, ch. 54).
// Over 1550-2650 (DE440) the farthest of all 2611 solar and 2650 lunar eclipses,
// penumbral ones included, lies 20.6 degrees from it; 26 leaves five degrees.
inline constexpr double kEclipseNodeDistanceDeg = 26.0;

}  // namespace ulvex::native
