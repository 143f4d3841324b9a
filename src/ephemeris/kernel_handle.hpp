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

#include "ephemeris/daf_reader.hpp"
#include "ephemeris/spk_segment_evaluator.hpp"

namespace ulvex::native {

// Segments are named by their word addresses and data type.
struct SegmentKey {
    std::int32_t start_i = 0;
    std::int32_t end_i = 0;
    std::int32_t data_type = 0;
    bool operator==(const SegmentKey&) const = default;
};

struct SegmentKeyHash {
    std::size_t operator()(const SegmentKey& key) const {
        const auto h = std::int64_t{key.start_i} ^ (std::int64_t{key.end_i} * 2) ^ (std::int64_t{key.data_type} * 4);
        return static_cast<std::size_t>(h);
    }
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

    // Drops the cache and closes the stream; idempotent and irreversible.
    void close();
    // Cached evaluators now (0 after close()).
    std::size_t segment_cache_size() const;

private:
    struct CacheEntry {
        std::shared_ptr<SpkSegmentEvaluator> evaluator;
        std::list<SegmentKey>::iterator recency;
    };

    std::shared_ptr<SpkSegmentEvaluator> read_segment(const SegmentKey& key);

    std::string path_;
    std::ifstream stream_;
    DafCatalog catalog_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::uint64_t cache_limit_;
    std::list<SegmentKey> recency_;  // most recently used first
    std::unordered_map<SegmentKey, CacheEntry, SegmentKeyHash> cache_;
};

// A handle on path with the cache bound of the environment, read now.
std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path);
std::shared_ptr<NativeSpkKernelHandle> open_spk_kernel(const std::string& path, std::uint64_t cache_limit);

// One segment evaluator straight from the file, not cached: the catalogue is read
// for the descriptor's coverage, the payload with the caller's byte order
// (coefficients highest degree first). Errors as load_cached_segment.
std::shared_ptr<SpkSegmentEvaluator> load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                                std::int32_t end_i, bool little_endian,
                                                                std::int32_t data_type);

}  // namespace ulvex::native
