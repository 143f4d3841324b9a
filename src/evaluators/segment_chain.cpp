/*
 * Resolves a route step, a list of segments sharing one target and centre, into evaluators in file
 * order, and picks the one that answers an epoch. lay_out_step does the ordering and checking and
 * leaves loading to its visit callback, so a caller can keep the segments in its own storage.
 * SegmentChain uses it to fill segments_, then at() passes those to covering_segment.
 */
#include "evaluators/segment_chain.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace ulvex::native {
namespace {

// Catalogue position of the first summary with the key's addresses and type,
// the one the handle's lookup reads.
std::size_t catalogue_index(const DafCatalog& catalog, const SegmentKey& key) {
    for (std::size_t i = 0; i < catalog.summaries.size(); ++i) {
        const DafSegmentSummary& s = catalog.summaries[i];
        if (s.start_i == key.start_i && s.end_i == key.end_i && s.data_type == key.data_type) {
            return i;
        }
    }
    throw std::invalid_argument("SPK segment payload has no matching descriptor coverage");
}

}  // namespace

SegmentChain::SegmentChain(NativeSpkKernelHandle& handle, const RouteStep& step)
    : SegmentChain(handle.catalog(), step, [&handle](const SegmentKey& key) {
          // The lambda holds the handle by reference, which is enough because the lookup is used
          // only during construction and never stored.
          return handle.load_cached_segment(key.start_i, key.end_i, key.data_type);
      }) {}

StepLayout lay_out_step(const DafCatalog& catalog, const RouteStep& step,
                        const std::function<void(std::size_t)>& visit) {
    // Later code takes found.front(), so an empty step has to be refused here.
    if (step.segments.empty()) {
        throw std::invalid_argument("route step names no segment");
    }
    std::vector<std::pair<std::size_t, std::size_t>> found;  // (catalogue index, position in the step)
    found.reserve(step.segments.size());
    for (std::size_t i = 0; i < step.segments.size(); ++i) {
        // The visit (a lookup) first, so a single-segment step fails exactly as a lookup does.
        visit(i);
        found.emplace_back(catalogue_index(catalog, step.segments[i]), i);
    }
    // Sorting by catalogue index gives file order: segments at indexes 7, 3 and 5 become pairs
    // (3,1), (5,2), (7,0), so file_order is 1, 2, 0. Stability keeps a segment listed twice in
    // step order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    StepLayout layout;
    const DafSegmentSummary& first = catalog.summaries[found.front().first];
    layout.target = first.target;
    layout.center = first.center;
    layout.file_order.reserve(found.size());
    for (const auto& [index, position] : found) {
        const DafSegmentSummary& s = catalog.summaries[index];
        // Compared with the first segment in file order, and only after every segment has been
        // visited, so a failed lookup is reported before a mismatch.
        if (s.target != layout.target || s.center != layout.center) {
            throw std::invalid_argument("route step segments must share one target and centre");
        }
        layout.file_order.push_back(position);
    }
    return layout;
}

void throw_epoch_outside_step(std::int32_t target, std::int32_t center, double jd, double jd2) {
    char epoch[64];
    // The two parts of the date are added for the message only; nine decimals resolve about 0.1
    // ms.
    std::snprintf(epoch, sizeof epoch, "%.9f", jd + jd2);
    throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage: no segment of body " +
                                std::to_string(target) + " about " + std::to_string(center) + " covers JD " + epoch +
                                " TDB");
}

SegmentChain::SegmentChain(const DafCatalog& catalog, const RouteStep& step, const Lookup& lookup) {
    std::vector<std::shared_ptr<SpkSegmentEvaluator>> found(step.segments.size());
    // found is filled in step order, the order in which lay_out_step visits, and is rearranged
    // afterwards.
    const StepLayout layout = lay_out_step(catalog, step, [&](std::size_t i) { found[i] = lookup(step.segments[i]); });
    target_ = layout.target;
    center_ = layout.center;
    segments_.reserve(found.size());
    for (const std::size_t i : layout.file_order) {
        // Moving is sound because file_order names each step position exactly once.
        segments_.push_back(std::move(found[i]));
    }
}

// The candidates are offered in file order. The chain shares ownership of them, so the returned
// reference should not be kept beyond the chain's life.
const SpkSegmentEvaluator& SegmentChain::at(double jd, double jd2) const {
    return covering_segment(
        segments_.size(), [this](std::size_t k) -> const SpkSegmentEvaluator& { return *segments_[k]; }, target_,
        center_, jd, jd2);
}

}  // namespace ulvex::native
