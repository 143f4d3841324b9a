"""A short tour of _ulvex_native on defaults that need no downloads beyond PyPI."""

import math

import _ulvex_native as un


def main() -> None:
    jd = un.julian_day(2024, 4, 8, 18.3)
    print(f"2024-04-08 18:18 UT is JD {jd:.5f}; back to the calendar: {un.calendar_from_jd(jd)}")
    print(f"Earth rotation angle {un.earth_rotation_angle(jd):.6f} deg, "
          f"GMST {un.greenwich_mean_sidereal_time(jd):.6f} deg")

    # The ecliptic of J2000 turned into the equator: the Sun at the June solstice.
    ra, dec = un.ecliptic_to_equatorial(90.0, 0.0, 23.4392911)
    print(f"Ecliptic longitude 90 deg lies at RA {ra:.6f} deg, Dec {dec:.6f} deg")

    # A frame rotation: the vernal equinox seen in a frame turned 30 deg about the pole.
    rotated = un.Mat3.rot_z(math.radians(30.0)).mul_vec(un.Vec3(1.0, 0.0, 0.0))
    print(f"rot_z(30 deg) * x = ({rotated.x:.6f}, {rotated.y:.6f}, {rotated.z:.6f}); "
          f"longitude {un.vec3_to_lonlat(rotated)[0]:.1f} deg")

    site = un.geodetic_to_cartesian_wgs84(-0.0015, 51.4779, 46.0)
    print(f"Greenwich on WGS-84: ({site.x:.3f}, {site.y:.3f}, {site.z:.3f}) km")


if __name__ == "__main__":
    main()
