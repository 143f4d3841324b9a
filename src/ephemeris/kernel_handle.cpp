/*
 * Turns a request for an SPK segment, named by word addresses and data type, into an evaluator.
 * Both routes find the coverage in the catalogue first, then read the payload, then build the
 * evaluator, whose constructor validates it. Through a handle, load_cached_segment holds the mutex
 * while it searches the cache and, on a miss, has read_segment do the reading; the cache map and
 * the recency list change together. The free function at the end does the same work once, without
 * a cache, with streams of its own.
 */
#include "ephemeris/kernel_handle.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "geometry/constants.hpp"

namespace ulvex::native {
namespace {

// After descriptor_coverage both ends are finite and start <= end; equal ends describe a single
// instant.
struct Coverage {
    double jd_start;
    double jd_end;
};

// The first catalogue entry with the key's addresses and data type, and its
// coverage as Julian dates TDB.
Coverage descriptor_coverage(const DafCatalog& catalog, const SegmentKey& key) {
    for (const DafSegmentSummary& s : catalog.summaries) {
        // The first match decides: if its epochs are bad the function throws and does not try a
        // later duplicate.
        if (s.start_i == key.start_i && s.end_i == key.end_i && s.data_type == key.data_type) {
            // Descriptor epochs are seconds past J2000, so 86400 s becomes 1 + 2451545.0 =
            // 2451546.0.
            const double jd_start = s.start_et / kSecondsPerDay + kJ2000JulianDate;
            const double jd_end = s.end_et / kSecondsPerDay + kJ2000JulianDate;
            if (!(std::isfinite(jd_start) && std::isfinite(jd_end)) || jd_start > jd_end) {
                throw std::invalid_argument("SPK descriptor coverage is invalid");
            }
            return {jd_start, jd_end};
        }
    }
    throw std::invalid_argument("SPK segment payload has no matching descriptor coverage");
}

}  // namespace

std::uint64_t segment_cache_limit_from_environment() {
    const char* text = std::getenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX");
    if (text == nullptr || *text == '\0') {
        return kDefaultSegmentCacheLimit;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Text without digits, or with anything after the number, takes the default: "12x" gives 16,
    // not 12.
    if (end == text || *end != '\0') {
        return kDefaultSegmentCacheLimit;
    }
    return static_cast<std::uint64_t>(value);
}

// path_ is declared before stream_, so it is already set when the stream opens from it; swapping
// the two members would open an unset path.
NativeSpkKernelHandle::NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit)
    : path_(std::move(path)), stream_(open_daf_file(path_)), cache_limit_(cache_limit) {
    catalog_ = parse_daf_catalog(stream_);
}

// Runs with mutex_ held by load_cached_segment, since it moves the read position of the shared
// stream.
std::shared_ptr<SpkSegmentEvaluator> NativeSpkKernelHandle::read_segment(const SegmentKey& key) {
    const Coverage coverage = descriptor_coverage(catalog_, key);
    if (key.data_type == 13) {
        return std::make_shared<SpkSegmentEvaluator>(
            coverage.jd_start, coverage.jd_end,
            read_type13_payload(path_, key.start_i, key.end_i, catalog_.little_endian));
    }
    // A failed read of one segment (a descriptor pointing past the end of the
    // file) must not leave the shared stream failed for every later segment.
    stream_.clear();
    // The final false here and the true given to the evaluator below belong together: they fix the
    // coefficient order as constant term first. Changing one alone would evaluate the polynomials
    // backwards.
    ChebyshevPayload payload =
        read_chebyshev_payload(stream_, key.start_i, key.end_i, catalog_.little_endian, key.data_type, false);
    return std::make_shared<SpkSegmentEvaluator>(static_cast<std::uint32_t>(key.data_type), true,
                                                 coverage.jd_start, coverage.jd_end, std::move(payload));
}

std::shared_ptr<SpkSegmentEvaluator> NativeSpkKernelHandle::load_cached_segment(std::int32_t start_i,
                                                                                std::int32_t end_i,
                                                                                std::int32_t data_type) {
    const SegmentKey key{start_i, end_i, data_type};
    // Held across the read as well, so a second thread wanting the same segment waits and then
    // finds it cached.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        throw std::runtime_error("native SPK kernel handle is closed");
    }
    if (const auto hit = cache_.find(key); hit != cache_.end()) {
        // splice moves the list node without invalidating iterators, so the one stored in the
        // entry stays good.
        recency_.splice(recency_.begin(), recency_, hit->second.recency);
        return hit->second.evaluator;
    }
    // Read before either container is touched, so an exception leaves the cache unchanged.
    std::shared_ptr<SpkSegmentEvaluator> evaluator = read_segment(key);
    if (cache_limit_ == 0) {
        return evaluator;
    }
    // The list node must exist first, because the map entry stores an iterator to it.
    recency_.push_front(key);
    cache_.emplace(key, CacheEntry{evaluator, recency_.begin()});
    // Evicts from the old end: with a limit of 2 and recency C, B, A, segment A goes. The map
    // entry is erased before pop_back because its key is read from the list's last node. The limit
    // is at least 1 here, so the new segment at the front survives.
    while (cache_.size() > cache_limit_) {
        cache_.erase(recency_.back());
        recency_.pop_back();
    }
    return evaluator;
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

std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path) {
    return open_spk_kernel(path, segment_cache_limit_from_environment());
}

std::shared_ptr<SpkSegmentEvaluator> load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                                std::int32_t end_i, bool little_endian,
                                                                std::int32_t data_type) {
    const SegmentKey key{start_i, end_i, data_type};
    Coverage coverage{};
    {
        std::ifstream in = open_daf_file(path);
        coverage = descriptor_coverage(parse_daf_catalog(in), key);
    }
    if (data_type == 13) {
        return std::make_shared<SpkSegmentEvaluator>(coverage.jd_start, coverage.jd_end,
                                                     read_type13_payload(path, start_i, end_i, little_endian));
    }
    std::ifstream in = open_daf_file(path);
    // The opposite pair to read_segment: true here goes with the evaluator's false, highest degree
    // first.
    ChebyshevPayload payload = read_chebyshev_payload(in, start_i, end_i, little_endian, data_type, true);
    return std::make_shared<SpkSegmentEvaluator>(static_cast<std::uint32_t>(data_type), false, coverage.jd_start,
                                                 coverage.jd_end, std::move(payload));
}

}  // namespace ulvex::native
