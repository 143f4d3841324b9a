// The apparent geocentric place of one body as an evaluator, in the GCRS, the
// true equator and equinox of date or the true ecliptic and equinox of date, so
// that every search over evaluators runs on apparent places; and the Earth's
// centre (a zero state) to pass as their observer.
//
// The place is that of NativePlanetaryEvaluator: light time solved on the
// body's route (to under 1e-6 km), deflection by the Sun, Jupiter and Saturn (none for the Sun and
// the Moon; all three for a body outside the ten, such as a minor planet from its
// own kernel), annual aberration with the Earth's barycentric velocity, then the
// rotation of date (time/rotation_of_date.hpp) at the epoch read as TT (TT and
// TDB differ by under 2 ms, which moves the rotation by under 0.01 uas).
// Epochs are Julian dates TDB; positions km, velocities km/day.
//
// The velocity is the time derivative of that apparent position: the light-time
// solution is differentiated exactly, the deflection and aberration by a central
// difference over +/-0.01 day of their linearised arguments (with the Earth's
// velocity taken at both ends), the rotation analytically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <optional>

#include "evaluators/apparent_place.hpp"
#include "evaluators/evaluator.hpp"
#include "evaluators/kernel_handle.hpp"
#include "evaluators/segment_chain.hpp"
#include "time/nutation.hpp"
#include "time/rotation_of_date.hpp"

namespace ulvex::native {

class ApparentEvaluator : public IEvaluator {
public:
    // public_specs: the 14 route steps in the roles of NativePlanetaryEvaluator;
    // route: the steps whose positions add up to the body's barycentric
    // position. A step may span several segments of one target and centre
    // (SegmentChain, whose errors propagate). Every segment is looked up now, so a closed handle or a spec that
    // is not the handle's fails here with the handle's error; later closing the
    // handle does not stop the evaluator. Throws std::invalid_argument for an
    // empty handle ("ApparentEvaluator requires a live NativeSpkKernelHandle"), a
    // body outside the ten ("ApparentEvaluator received unsupported body: " +
    // name), other than 14 public specs ("ApparentEvaluator requires 14 public
    // route specs") or an empty route ("ApparentEvaluator requires route specs
    // for body: " + name). Evaluation needs the nutation tables except in the
    // GCRS; an epoch outside a segment fails with the segment's error.
    ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle, const std::string& body,
                      const std::vector<RouteStep>& public_specs, const std::vector<RouteStep>& route,
                      FrameOfDate frame);

    // A body outside the ten by its NAIF id, from its own kernel `body_handle`
    // (a minor planet or comet file from JPL's Horizons): its barycentric route
    // follows the centres of its segments, each centre looked up first in
    // body_handle and then in `handle` (the Sun, 10 about 0, for the usual
    // heliocentric file), every segment of one target and centre forming one
    // step. Throws std::invalid_argument for an empty handle (as above), other
    // than 14 public specs, "ApparentEvaluator found no segment of body <id> in
    // its kernel" when body_handle lacks the id, and "ApparentEvaluator found no
    // segment of body <c>, the centre of body <t>" when a centre leads nowhere.
    ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle, const std::vector<RouteStep>& public_specs,
                      const std::shared_ptr<NativeSpkKernelHandle>& body_handle, std::int32_t naif_id,
                      FrameOfDate frame);

    // The body, or nothing for a body given by its NAIF id.
    std::optional<PlanetaryBody> body() const { return body_; }
    // The body's NAIF id: the target of the last route step for a body given by
    // name (301 for the Moon), the given id otherwise.
    std::int32_t naif_id() const { return naif_id_; }
    FrameOfDate frame() const { return frame_; }
    // Places computed so far (evaluations that neither the one-entry cache nor
    // the per-thread memo of the last few places answered).
    std::uint64_t computed_count() const { return computed_.load(std::memory_order_relaxed); }

protected:
    StateVector compute_state(double t) const override;
    Vec3 compute_position(double t) const override;

private:
    StateVector place(double t, bool with_velocity, const std::shared_ptr<const NutationSeries>& series) const;
    StateVector memoised_place(double t, bool with_velocity) const;
    void load_public(NativeSpkKernelHandle& handle, const std::vector<RouteStep>& public_specs);

    std::optional<PlanetaryBody> body_;
    std::int32_t naif_id_ = 0;
    FrameOfDate frame_;
    std::vector<SegmentChain> publics_;  // the 14 roles; Sun 0, EMB 1, Earth 2, Jupiter 9, Saturn 10
    std::vector<SegmentChain> route_;
    int emb_route_step_ = -1;  // the route step that is the Earth's barycentre step, if any
    mutable std::atomic<std::uint64_t> computed_{0};
    std::uint64_t id_;  // names this evaluator in the per-thread memo of places
};

// Six zeros at every finite epoch: the Earth's centre as the observer of
// geocentric evaluators.
class EarthCentreEvaluator : public IEvaluator {
public:
    bool at_origin_over(double, double) const override { return true; }

protected:
    StateVector compute_state(double t) const override;
};

}  // namespace ulvex::native
