// IAU 2006 mean obliquity of the ecliptic (Capitaine, Wallace & Chapront 2003,
// P03 model; IERS Conventions 2010 eq. 5.40). TT Julian date in, degrees out.
#pragma once

namespace ulvex::native {

double mean_obliquity_p03_deg(double jd_tt);

}  // namespace ulvex::native
