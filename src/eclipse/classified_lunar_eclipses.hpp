// Every lunar eclipse, classified as the canon classifies it (Espenak and Meeus,
// Five Millennium Canon of Lunar Eclipses), with its contacts.
//
// Sun: apparent geocentric position (km, light time and aberration included),
// whose opposite direction is the axis of the Earth's shadow. Moon: geocentric
// position (km) as it is, geometric or with light time only; an aberrated Moon
// would sit 41 arcseconds off the shadow it meets. Both in one equatorial frame
// (its z axis decides the sign of gamma); epochs TT/TDB Julian dates.
// Greatest eclipse is the instant the Moon's centre passes closest to the shadow
// axis, in angle at the Earth's centre; gamma is its distance from the axis then,
// in Earth equatorial radii, positive north. Shadow
// radii at the Moon by Danjon's rule: 1.01 times the Moon's parallax plus the
// Sun's parallax, plus (penumbra) or minus (umbra) the Sun's semi-diameter; or by
// Chauvenet's: 1.02 (0.99834 times the Moon's parallax plus the Sun's parallax,
// plus or minus the Sun's semi-diameter). The Moon's semi-diameter comes from
// the mean lunar radius.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

enum class ShadowEnlargement { kDanjon, kChauvenet };

struct ClassifiedLunarEclipse {
    std::string kind;  // "penumbral", "partial" or "total"
    double t_greatest = 0.0;
    double gamma = 0.0;
    double penumbral_magnitude = 0.0;
    double umbral_magnitude = 0.0;  // negative for a penumbral eclipse
    double p1 = 0.0;                // penumbra first touched
    std::optional<double> u1, u2, u3, u4;
    double p4 = 0.0;  // penumbra last touched
};

// The eclipses with greatest eclipse in [jd_start, jd_end], in order. Checks the
// evaluators and the interval first (eclipse_arguments.hpp); evaluations may
// reach 0.35 day beyond the interval's ends and an evaluator error ends the call.
std::vector<ClassifiedLunarEclipse> find_classified_lunar_eclipses(const IEvaluator* sun, const IEvaluator* moon,
                                                                   double jd_start, double jd_end,
                                                                   ShadowEnlargement rule);

}  // namespace ulvex::native
