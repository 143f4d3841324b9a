// The apparent geocentric place of one body as an evaluator, in the GCRS, the
// true equator and equinox of date or the true ecliptic and equinox of date, so
// that every search over evaluators runs on apparent places; and the Earth's
// centre (a zero state) to pass as their observer.
//
// The place is that of NativePlanetaryEvaluator: light time iterated on the
// body's route, deflection by the Sun, Jupiter and Saturn (none for the Sun and
// the Moon), annual aberration with the Earth's barycentric velocity, then the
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

#include "evaluators/kernel_handle.hpp"
#include "evaluators/apparent_place.hpp"
#include "evaluators/evaluator.hpp"
#include "time/rotation_of_date.hpp"

namespace ulvex::native {

class ApparentEvaluator : public IEvaluator {
public:
    // public_specs: the 14 route specs in the roles of NativePlanetaryEvaluator;
    // route: the segments whose positions add up to the body's barycentric
    // position. Every segment is looked up now, so a closed handle or a spec that
    // is not the handle's fails here with the handle's error; later closing the
    // handle does not stop the evaluator. Throws std::invalid_argument for an
    // empty handle ("ApparentEvaluator requires a live NativeSpkKernelHandle"), a
    // body outside the ten ("ApparentEvaluator received unsupported body: " +
    // name), other than 14 public specs ("ApparentEvaluator requires 14 public
    // route specs") or an empty route ("ApparentEvaluator requires route specs
    // for body: " + name). Evaluation needs the nutation tables except in the
    // GCRS; an epoch outside a segment fails with the segment's error.
    ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle, const std::string& body,
                      const std::vector<SegmentKey>& public_specs, const std::vector<SegmentKey>& route,
                      FrameOfDate frame);

    PlanetaryBody body() const { return body_; }
    FrameOfDate frame() const { return frame_; }
    // Places computed so far (evaluations the one-entry cache did not answer).
    std::uint64_t computed_count() const { return computed_.load(std::memory_order_relaxed); }

protected:
    StateVector compute_state(double t) const override;

private:
    using SegmentPtr = std::shared_ptr<SpkSegmentEvaluator>;
    PlanetaryBody body_;
    FrameOfDate frame_;
    SegmentPtr sun_, emb_, earth_from_emb_, jupiter_, saturn_;
    std::vector<SegmentPtr> route_;
    mutable std::atomic<std::uint64_t> computed_{0};
};

// Six zeros at every finite epoch: the Earth's centre as the observer of
// geocentric evaluators.
class EarthCentreEvaluator : public IEvaluator {
protected:
    StateVector compute_state(double t) const override;
};

}  // namespace ulvex::native
