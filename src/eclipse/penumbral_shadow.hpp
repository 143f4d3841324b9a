// Earth-surface geometry of a solar eclipse's penumbral shadow on the WGS-84
// ellipsoid. The shadow at one epoch is a cone in the Earth-fixed frame (ITRF,
// kilometres) described by a flat row of doubles:
//   8 values  (PenumbralShadow): plane_point[3], axis[3] (unit, Moon -> Earth),
//             cone_radius (km at plane_point), cone_slope (km of radius per km
//             along axis);
//   15 values (PenumbralShadowBasis): those 8, then axis_projection (axial
//             coordinate of the Moon's centre, km), basis_u[3] (azimuth 0) and
//             basis_v[3] (azimuth pi/2), both unit and perpendicular to axis.
// The generator at azimuth theta is X(s) = plane_point + cone_radius w
// + s (axis + cone_slope w) with w = u cos theta + v sin theta; s is the axial
// coordinate of X(s). Azimuths are radians, wrapped into [0, 2 pi) before use.
//
// Rows are validated at the entry points (std::invalid_argument with fixed
// messages); geometric failures (no intersection, non-finite objectives, lost
// brackets) are std::runtime_error. Epochs are in the caller's time scale; the
// scanner only orders and compares them. Everything here is pure computation
// over its arguments, safe to call from many threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "geometry/vec3.hpp"

namespace ulvex::native {

// Radius of the Moon used for the "intersection beyond the Moon" test.
inline constexpr double kPenumbralLunarRadiusKm = 1737.4;

using PenumbralShadowRow = std::array<double, 8>;
using PenumbralShadowBasisRow = std::array<double, 15>;

struct PenumbralShadow {
    Vec3 plane_point;
    Vec3 axis;
    double cone_radius = 0.0;
    double cone_slope = 0.0;
};

struct PenumbralShadowBasis {
    PenumbralShadow shadow;
    double axis_projection = 0.0;
    Vec3 basis_u;
    Vec3 basis_v;
};

// A generator's first ground intersection downstream of the Moon.
struct PenumbralEnvelopeCandidate {
    double azimuth_rad = 0.0;             // in [0, 2 pi)
    std::array<double, 3> xyz_itrf_km{};  // point on the WGS-84 ellipsoid
    double latitude_deg = 0.0;            // geodetic
    double longitude_deg = 0.0;           // in [-180, 180)
    double signed_half_chord_sq_km2 = 0.0;
};

struct PenumbralClearanceScan {
    double sampled_maximum = 0.0;
    // [earlier epoch, epoch of a sampled local maximum, later epoch]
    std::vector<std::array<double, 3>> local_maximum_brackets;
};

// Checked conversions of shadow rows; throw std::invalid_argument.
PenumbralShadow penumbral_shadow_from_row(const PenumbralShadowRow& row);
PenumbralShadowBasis penumbral_shadow_basis_from_row(const PenumbralShadowBasisRow& row);

// How far (km) X lies inside the cone of `shadow`, measured across the axis at
// X's axial coordinate; negative outside.
double penumbral_cone_clearance(const PenumbralShadow& shadow, const Vec3& x_km);

// Arc of generator azimuths that cut the ellipsoid: [start, end, full] with
// full = 1.0 and end = start + 2 pi when every generator does (start is the
// longest chord), otherwise the two limb generators around the longest chord,
// start < azimuth of the longest chord < end (start may be negative, end may
// exceed 2 pi). The Moon's position (axis_projection) plays no part.
std::array<double, 3> penumbral_lawful_azimuth_interval(const PenumbralShadowBasisRow& shadow_row);

// Ground points of generators of `shadow_row` inside its lawful arc whose
// clearance in the before and after cones is equal: candidates for the outer
// limit of the penumbral path. Ascending azimuth, roots closer than 1e-4 degree
// merged (across 0/2 pi too).
std::vector<PenumbralEnvelopeCandidate> penumbral_envelope_candidates(const PenumbralShadowBasisRow& shadow_row,
                                                                      const PenumbralShadowRow& before_shadow_row,
                                                                      const PenumbralShadowRow& after_shadow_row);

// Clearance of one site through a series of cones at strictly increasing
// epochs (at least three). Immutable after construction.
class PenumbralClearanceScanner {
public:
    PenumbralClearanceScanner(std::vector<double> epochs, std::vector<PenumbralShadowRow> shadow_rows);

    std::size_t size() const { return epochs_.size(); }

    // Clearances of the site at every stored epoch plus, when witness_epoch is
    // not one of them, the witness cone at witness_epoch (which must lie within
    // the stored epochs); their maximum and the brackets of sampled local maxima.
    PenumbralClearanceScan scan(const std::array<double, 3>& site_xyz_itrf_km, double witness_epoch,
                                const PenumbralShadowRow& witness_shadow_row) const;

private:
    std::vector<double> epochs_;
    std::vector<PenumbralShadow> shadows_;
};

}  // namespace ulvex::native
