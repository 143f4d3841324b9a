// The Earth's rotation over the few hours of an eclipse, and Delta T.
//
// Epochs are Julian dates TT (TDB serves: the two differ by under 2 ms); UT1 is
// t - delta_t / 86400. The sidereal angle is GMST (Earth rotation angle and the
// IAU 2006 polynomial) plus the equation of the equinoxes taken once, at the
// reference epoch: it moves by under 0.1 ms of time in a day. Polar motion is
// ignored. Needs the registered nutation tables (std::runtime_error otherwise).
#pragma once

#include <utility>
#include <vector>

#include "geometry/vec3.hpp"

namespace ulvex::native {

// Delta T = TT - UT1 in seconds: one value for all epochs, or a table of
// (epoch, seconds) rows read by linear interpolation and held constant beyond
// its ends. The caller checks the rows (finite, increasing epochs).
class DeltaTTable {
public:
    explicit DeltaTTable(double seconds) : epochs_{0.0}, seconds_{seconds} {}
    DeltaTTable(std::vector<double> epochs, std::vector<double> seconds)
        : epochs_(std::move(epochs)), seconds_(std::move(seconds)) {}

    double seconds_at(double jd) const;

private:
    std::vector<double> epochs_;
    std::vector<double> seconds_;
};

class EarthRotation {
public:
    EarthRotation(double jd_reference, double delta_t_s);

    // Greenwich apparent sidereal angle at t, radians.
    double sidereal_angle_rad(double jd) const;
    Vec3 to_celestial(const Vec3& earth_fixed, double jd) const;
    Vec3 to_earth_fixed(const Vec3& celestial, double jd) const;
    double delta_t_s() const { return delta_t_s_; }

private:
    double delta_t_s_;
    double equation_of_equinoxes_deg_;
};

}  // namespace ulvex::native
