// One step of a body's route that may span several segments of one target and
// centre: a kernel that splits a body over consecutive time spans (the two
// halves of DE441, an ephemeris written in pieces). At each epoch the segment
// whose descriptor covers it is used; where several do, the one later in the
// file wins, as CSPICE decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ephemeris/spk_segment.hpp"
#include "evaluators/kernel_handle.hpp"
#include "evaluators/spk_segment_evaluator.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

// The segments of one route step, as the caller names them; one key is the
// common case.
struct RouteStep {
    std::vector<SegmentKey> segments;
    RouteStep() = default;
    RouteStep(SegmentKey key) : segments{key} {}  // NOLINT: a single segment is a step
    explicit RouteStep(std::vector<SegmentKey> keys) : segments(std::move(keys)) {}
    bool operator==(const RouteStep&) const = default;
};

// Where a step's segments stand in the kernel: their positions in
// step.segments in file order, and the target and centre they share.
struct StepLayout {
    std::vector<std::size_t> file_order;
    std::int32_t target = 0;
    std::int32_t center = 0;
};

// Calls visit(i) for each segment i of the step, in the caller's order (its
// errors propagate), and lays the segments out as `catalog` orders them. Throws
// as SegmentChain's constructor does.
StepLayout lay_out_step(const DafCatalog& catalog, const RouteStep& step,
                        const std::function<void(std::size_t)>& visit);

// Throws the coverage error of SegmentChain::at for a step of several segments.
[[noreturn]] void throw_epoch_outside_step(std::int32_t target, std::int32_t center, double jd, double jd2);

// The segment of a step covering jd + jd2, as SegmentChain::at decides;
// segment(k) is the step's k-th segment in file order, count > 0 of them.
template <class SegmentAt>
const SpkSegmentEvaluator& covering_segment(std::size_t count, const SegmentAt& segment, std::int32_t target,
                                            std::int32_t center, double jd, double jd2) {
    if (count == 1) {
        return segment(0);
    }
    for (std::size_t k = count; k-- > 0;) {
        const SpkSegmentEvaluator& candidate = segment(k);
        if (candidate.covers(jd, jd2)) {
            return candidate;
        }
    }
    throw_epoch_outside_step(target, center, jd, jd2);
}

class SegmentChain {
public:
    using Lookup = std::function<std::shared_ptr<SpkSegmentEvaluator>(const SegmentKey&)>;

    // Takes every segment of the step from `lookup` (its errors propagate) and
    // orders them as `catalog`, the kernel's catalogue, does. Throws
    // std::invalid_argument "route step segments must share one target and
    // centre" when they do not, "route step names no segment" for an empty step.
    SegmentChain(const DafCatalog& catalog, const RouteStep& step, const Lookup& lookup);
    // The same through the handle's cached lookup.
    SegmentChain(NativeSpkKernelHandle& handle, const RouteStep& step);

    // The segment covering jd + jd2 (TDB), the later in the file where several
    // do. A single-segment step always answers its segment (whose own coverage
    // check then reports an uncovered epoch); with several, an epoch none covers
    // raises std::invalid_argument "SPK evaluator epoch is outside descriptor
    // coverage: no segment of body <target> about <centre> covers JD <epoch> TDB".
    const SpkSegmentEvaluator& at(double jd, double jd2) const;

    // The data type of the segment answering jd + jd2.
    std::uint32_t data_type(double jd, double jd2) const { return at(jd, jd2).data_type(); }
    // The step's NAIF target and centre.
    std::int32_t target() const { return target_; }
    std::int32_t center() const { return center_; }
    Vec3 position(double jd, double jd2) const { return at(jd, jd2).position(jd, jd2); }
    std::pair<Vec3, Vec3> position_and_velocity(double jd, double jd2) const {
        return at(jd, jd2).position_and_velocity(jd, jd2);
    }

private:
    std::vector<std::shared_ptr<SpkSegmentEvaluator>> segments_;  // file order
    std::int32_t target_ = 0;
    std::int32_t center_ = 0;
};

}  // namespace ulvex::native
