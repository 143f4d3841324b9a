/*
 * Serves positions and velocities from an SPK kernel by turning segment keys into evaluators. The
 * batch methods all go through load_cached_segment, the one place that reads segments and fills
 * the cache, then evaluate with the lock released. recency_ and cache_ hold the same keys, and
 * each cache entry points at its own list node, so the two must change together under mutex_.
 */
#include "evaluators/kernel_handle.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace ulvex::native {

std::uint64_t segment_cache_limit_from_environment() {
    const char* text = std::getenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX");
    // A variable set to the empty string counts as unset.
    if (text == nullptr || *text == '\0') {
        return kDefaultSegmentCacheLimit;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // end == text means no digits were read, and a leftover character rejects the whole value:
    // "32k" stops at k and gives the default 16, not 32.
    if (end == text || *end != '\0') {
        return kDefaultSegmentCacheLimit;
    }
    return static_cast<std::uint64_t>(value);
}

NativeSpkKernelHandle::NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit)
    : path_(std::move(path)), stream_(open_daf_file(path_)), cache_limit_(cache_limit) {
    catalog_ = parse_daf_catalog(stream_);
}

std::shared_ptr<SpkSegmentEvaluator> NativeSpkKernelHandle::load_cached_segment(std::int32_t start_i,
                                                                                std::int32_t end_i,
                                                                                std::int32_t data_type) {
    const SegmentKey key{start_i, end_i, data_type};
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        throw std::runtime_error("native SPK kernel handle is closed");
    }
    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        // splice relinks the node without copying it, so the iterator kept in the entry stays
        // valid.
        recency_.splice(recency_.begin(), recency_, hit->second.recency);
        return hit->second.evaluator;
    }
    // Reading and building come before any change to recency_ or cache_, so an exception here
    // leaves both untouched.
    std::shared_ptr<SpkSegmentEvaluator> evaluator =
        make_spk_segment_evaluator(read_catalogued_segment(stream_, catalog_, key));
    // With a limit of 0 nothing is stored, and each call reads the segment again.
    if (cache_limit_ == 0) {
        return evaluator;
    }
    recency_.push_front(key);
    cache_.emplace(key, CacheEntry{evaluator, recency_.begin()});
    // With a limit of 2, loading A, B, then C gives the recency order C, B, A and a size of 3, so
    // A goes. The map entry is erased first because its key is read from the list node that
    // pop_back destroys.
    while (cache_.size() > cache_limit_) {
        cache_.erase(recency_.back());
        recency_.pop_back();
    }
    return evaluator;
}

std::vector<Vec3> NativeSpkKernelHandle::segment_positions(const std::vector<SegmentRequest>& requests) {
    std::vector<Vec3> positions(requests.size());
    std::shared_ptr<SpkSegmentEvaluator> segment;
    SegmentKey key{};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const SegmentRequest& r = requests[i];
        // The null test comes first, so the blank initial key is never taken for a match.
        if (!segment || !(r.key == key)) {
            segment = load_cached_segment(r.key.start_i, r.key.end_i, r.key.data_type);
            key = r.key;
        }
        positions[i] = segment->position(r.jd, r.jd2);
    }
    return positions;
}

void NativeSpkKernelHandle::segment_positions(const SegmentKey& key, const double* jd, const double* jd2,
                                              std::size_t count, double* out) {
    // The lookup runs even when count is 0, so a closed handle still throws. out needs room for 3
    // * count doubles.
    const std::shared_ptr<SpkSegmentEvaluator> segment = load_cached_segment(key.start_i, key.end_i, key.data_type);
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 p = segment->position(jd[i], jd2 != nullptr ? jd2[i] : 0.0);
        out[3 * i] = p.x;
        out[3 * i + 1] = p.y;
        out[3 * i + 2] = p.z;
    }
}

std::vector<std::pair<Vec3, Vec3>> NativeSpkKernelHandle::segment_states(const std::vector<SegmentKey>& keys, double jd,
                                                                         double jd2) {
    std::vector<std::pair<Vec3, Vec3>> states(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const SegmentKey& k = keys[i];
        // The temporary shared_ptr lives until the statement ends, so an eviction by another
        // thread cannot free the evaluator in use.
        states[i] = load_cached_segment(k.start_i, k.end_i, k.data_type)->position_and_velocity(jd, jd2);
    }
    return states;
}

void NativeSpkKernelHandle::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        return;
    }
    cache_.clear();
    recency_.clear();
    stream_.close();
    closed_ = true;
}

std::size_t NativeSpkKernelHandle::segment_cache_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.size();
}

std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path, std::uint64_t cache_limit) {
    return std::make_shared<NativeSpkKernelHandle>(path, cache_limit);
}

}  // namespace ulvex::native
