// Occultations of one body by another as seen from an observer: epochs of
// minimum separation at which the two disks overlap, with outer contacts.
#pragma once

#include <vector>

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

struct OccultationEvent {
    double t_mid = 0.0;           // epoch of minimum separation
    double separation_min = 0.0;  // degrees between the centres at t_mid
    double t_start = 0.0;         // first external contact, or t_mid when not found
    double t_end = 0.0;           // last external contact, or t_mid when not found
    bool is_total = false;        // one disk wholly inside the other at t_mid
};

// Radii in the evaluators' length unit (km); epochs in their time scale; dt in
// days. Local minima of the separation on the dt grid are refined with Brent's
// minimiser; contacts are searched within min(dt, 0.1) day of each minimum.
// Throws std::invalid_argument "r1_km must be finite and non-negative" (or
// r2_km) before any evaluation; a radius of 0 is a point source.
std::vector<OccultationEvent> find_occultations(const IEvaluator& target1, double r1_km, const IEvaluator& target2,
                                                double r2_km, const IEvaluator& observer, double a, double b,
                                                double dt);

}  // namespace ulvex::native
