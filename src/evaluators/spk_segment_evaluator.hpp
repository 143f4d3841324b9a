// One SPK segment (type 1, 2, 3, 5, 8, 9, 12, 13, 17, 18, 20 or 21) as an evaluator: positions in km relative to
// the segment's centre, in the segment's frame, at two-part Julian dates TDB.
//
// The evaluator owns copies of its payload and never changes after construction
// (apart from the inherited result cache), so position and position_and_velocity
// may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "ephemeris/chebyshev_segment.hpp"
#include "ephemeris/chebyshev_velocity.hpp"
#include "ephemeris/daf_reader.hpp"
#include "ephemeris/difference_lines.hpp"
#include "ephemeris/equinoctial_elements.hpp"
#include "ephemeris/hermite_table.hpp"
#include "ephemeris/spk_segment.hpp"
#include "ephemeris/state_tables.hpp"
#include "ephemeris/two_body_states.hpp"
#include "evaluators/evaluator.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

class SpkSegmentEvaluator : public IEvaluator {
public:
    // Type 2 or 3 records. ascending: coefficients stored constant term first
    // (as the kernel handle reads them) rather than highest degree first.
    // jd_start, jd_end: the descriptor's coverage, Julian dates TDB. Runs
    // validate_chebyshev_payload with the label "SpkSegmentEvaluator".
    SpkSegmentEvaluator(std::uint32_t data_type, bool ascending, double jd_start, double jd_end,
                        ChebyshevPayload payload);
    // Type 13 states. Runs validate_type13_payload with the label "SpkSegmentEvaluator".
    SpkSegmentEvaluator(double jd_start, double jd_end, Type13Payload payload);
    // Type 1 or 21 difference lines; validated with the label "SpkSegmentEvaluator".
    SpkSegmentEvaluator(std::uint32_t data_type, double jd_start, double jd_end, DifferenceLinePayload payload);
    // Type 8, 9, 12 or 18 state tables; validated with the label "SpkSegmentEvaluator".
    SpkSegmentEvaluator(std::uint32_t data_type, double jd_start, double jd_end, StateTablePayload payload);
    // Type 5 two-body states, type 17 equinoctial elements, type 20 velocity
    // series; validated with the label "SpkSegmentEvaluator".
    SpkSegmentEvaluator(double jd_start, double jd_end, TwoBodyStatePayload payload);
    SpkSegmentEvaluator(double jd_start, double jd_end, const EquinoctialPayload& payload);
    SpkSegmentEvaluator(double jd_start, double jd_end, ChebyshevVelocityPayload payload);

    // Position at jd + jd2 (TDB), km. The epoch must lie in [jd_start, jd_end]
    // (both inclusive), else std::invalid_argument "SPK evaluator epoch is outside
    // descriptor coverage" (also for NaN). Types 2 and 3 keep jd2 apart from jd
    // when locating the record (ChebyshevSegment::locate_record), so a
    // fractional day in jd2 keeps its precision.
    Vec3 position(double jd, double jd2 = 0.0) const;

    // Position and velocity. Velocity units: type 2, the polynomial derivative in
    // km/day; type 13, the Hermite derivative in km/day; type 3, the stored
    // velocity components as they are (km/s in SPK files); every other type in
    // km/day (the file's km/s times 86400).
    std::pair<Vec3, Vec3> position_and_velocity(double jd, double jd2 = 0.0) const;

    std::uint32_t data_type() const { return data_type_; }
    // True when jd + jd2 is finite and inside [jd_start, jd_end].
    bool covers(double jd, double jd2 = 0.0) const;

protected:
    // position_and_velocity(t, 0.0) as one state.
    StateVector compute_state(double t) const override;
    // position(t, 0.0): the positions of compute_state without the velocities.
    Vec3 compute_position(double t) const override;

private:
    void require_coverage(double jd, double jd2) const;

    // Position and velocity (km, km/s) of the types evaluated in TDB seconds.
    bool state_in_seconds(double jd, double jd2, double* out6) const;

    std::uint32_t data_type_;
    double jd_start_;
    double jd_end_;
    std::variant<ChebyshevSegment, HermiteTable, DifferenceLineTable, StateTable, TwoBodyStateTable, EquinoctialOrbit,
                 ChebyshevVelocitySegment>
        data_;
};

// The evaluator of a segment read from a file (validators' errors propagate).
std::shared_ptr<SpkSegmentEvaluator> make_spk_segment_evaluator(SpkSegmentData segment);

// One segment evaluator straight from the file, not cached: the catalogue is read
// for the descriptor's coverage, the payload with the caller's byte order
// (coefficients highest degree first). Errors as read_spk_segment and the
// validators.
std::shared_ptr<SpkSegmentEvaluator> load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                                std::int32_t end_i, bool little_endian,
                                                                std::int32_t data_type);

}  // namespace ulvex::native
