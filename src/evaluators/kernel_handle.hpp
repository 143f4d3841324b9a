// An open SPK kernel: the file stays open, its catalogue is parsed once, and the
// segments asked for are loaded on demand into SpkSegmentEvaluator objects kept
// in a bounded least-recently-used cache.
//
// A handle may be shared by threads. Its mutex guards the stream, the cache and
// the closed flag, and is held for one whole lookup or load, never while a
// segment is evaluated; evaluators handed out stay valid after close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ephemeris/daf_reader.hpp"
#include "ephemeris/spk_segment.hpp"
#include "evaluators/spk_segment_evaluator.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

// One position request of a batch: the segment and the TDB Julian date jd + jd2.
struct SegmentRequest {
    SegmentKey key;
    double jd = 0.0;
    double jd2 = 0.0;
};

inline constexpr std::uint64_t kDefaultSegmentCacheLimit = 16;

// The segment-cache bound from ULVEX_NATIVE_SEGMENT_CACHE_MAX: strtoull's value
// of a complete unsigned decimal number (leading blanks and a sign allowed; "0"
// disables caching; a minus sign wraps, an overflow saturates), else 16.
std::uint64_t segment_cache_limit_from_environment();

class NativeSpkKernelHandle {
public:
    // Opens path (std::runtime_error "unable to open DAF file") and parses its
    // catalogue (the reader's errors propagate).
    NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit);
    NativeSpkKernelHandle(const NativeSpkKernelHandle&) = delete;
    NativeSpkKernelHandle& operator=(const NativeSpkKernelHandle&) = delete;

    // The catalogue as parsed at opening; unchanged by close().
    const DafCatalog& catalog() const { return catalog_; }
    std::uint64_t segment_cache_limit() const { return cache_limit_; }

    // The evaluator of the first catalogue segment with these addresses and data
    // type, from the cache or read and validated now. Throws std::runtime_error
    // "native SPK kernel handle is closed" after close(), std::invalid_argument
    // "SPK segment payload has no matching descriptor coverage" / "SPK descriptor
    // coverage is invalid", the reader's and validators' errors. A failed load
    // leaves the cache as it was.
    std::shared_ptr<SpkSegmentEvaluator> load_cached_segment(std::int32_t start_i, std::int32_t end_i,
                                                             std::int32_t data_type);

    // Positions of the requests, in order, each a cached lookup then a position.
    // A run of requests for the segment of the request before it reuses that
    // lookup: the repeated lookups would find the segment at the front of the
    // recency list and change nothing, so the batch behaves as if they had run
    // straight after the first (also against a concurrent close), and the mutex
    // is taken once per run instead of once per request. The first failure
    // aborts the batch; errors as load_cached_segment and position.
    std::vector<Vec3> segment_positions(const std::vector<SegmentRequest>& requests);

    // Positions of one segment at the TDB epochs jd[i] + jd2[i] (jd2 null: 0),
    // written as x, y, z per epoch into out: one cached lookup, then the
    // positions in order. The first failure aborts; out is then partly written.
    void segment_positions(const SegmentKey& key, const double* jd, const double* jd2, std::size_t count, double* out);

    // Position and velocity of each segment at the common epoch jd + jd2, in
    // order, each through its own cached lookup; the first failure aborts.
    std::vector<std::pair<Vec3, Vec3>> segment_states(const std::vector<SegmentKey>& keys, double jd, double jd2);

    // Drops the cache and closes the stream; idempotent and irreversible.
    void close();
    // Cached evaluators now (0 after close()).
    std::size_t segment_cache_size() const;

private:
    struct CacheEntry {
        std::shared_ptr<SpkSegmentEvaluator> evaluator;
        std::list<SegmentKey>::iterator recency;
    };

    std::string path_;
    std::ifstream stream_;
    DafCatalog catalog_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::uint64_t cache_limit_;
    std::list<SegmentKey> recency_;  // most recently used first
    std::unordered_map<SegmentKey, CacheEntry, SegmentKeyHash> cache_;
};

// A handle on path keeping at most cache_limit segments (0: none); the bound
// is usually segment_cache_limit_from_environment(), read by the caller.
std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path, std::uint64_t cache_limit);

}  // namespace ulvex::native
