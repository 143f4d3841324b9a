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
          return handle.load_cached_segment(key.start_i, key.end_i, key.data_type);
      }) {}

SegmentChain::SegmentChain(const DafCatalog& catalog, const RouteStep& step, const Lookup& lookup) {
    if (step.segments.empty()) {
        throw std::invalid_argument("route step names no segment");
    }
    std::vector<std::pair<std::size_t, std::shared_ptr<SpkSegmentEvaluator>>> found;
    found.reserve(step.segments.size());
    for (const SegmentKey& key : step.segments) {
        // The lookup first, so a single-segment step fails exactly as a lookup does.
        std::shared_ptr<SpkSegmentEvaluator> segment = lookup(key);
        found.emplace_back(catalogue_index(catalog, key), std::move(segment));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const DafSegmentSummary& first = catalog.summaries[found.front().first];
    target_ = first.target;
    center_ = first.center;
    for (const auto& [index, segment] : found) {
        const DafSegmentSummary& s = catalog.summaries[index];
        if (s.target != target_ || s.center != center_) {
            throw std::invalid_argument("route step segments must share one target and centre");
        }
        segments_.push_back(segment);
    }
}

const SpkSegmentEvaluator& SegmentChain::at(double jd, double jd2) const {
    if (segments_.size() == 1) {
        return *segments_.front();
    }
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if ((*it)->covers(jd, jd2)) {
            return **it;
        }
    }
    char epoch[64];
    std::snprintf(epoch, sizeof epoch, "%.9f", jd + jd2);
    throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage: no segment of body " +
                                std::to_string(target_) + " about " + std::to_string(center_) + " covers JD " + epoch +
                                " TDB");
}

}  // namespace ulvex::native
