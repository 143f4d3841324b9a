// One SPK segment as the file holds it: the key that names it, the coverage of
// its descriptor and its payload, read from a catalogued file and not yet
// validated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <variant>

#include "ephemeris/chebyshev_velocity.hpp"
#include "ephemeris/daf_reader.hpp"
#include "ephemeris/difference_lines.hpp"
#include "ephemeris/equinoctial_elements.hpp"
#include "ephemeris/state_tables.hpp"
#include "ephemeris/two_body_states.hpp"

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

// A descriptor's start and end epochs as Julian dates TDB.
struct SegmentCoverage {
    double jd_start = 0.0;
    double jd_end = 0.0;
};

// The coverage of the first catalogue entry with the key's addresses and data
// type. Throws std::invalid_argument "SPK segment payload has no matching
// descriptor coverage" when there is none, "SPK descriptor coverage is invalid"
// when an end is not finite or the start lies after the end.
SegmentCoverage descriptor_coverage(const DafCatalog& catalog, const SegmentKey& key);

// A segment read from a file. Chebyshev coefficients are stored constant term
// first when `ascending`, highest degree first otherwise.
struct SpkSegmentData {
    std::uint32_t data_type = 0;
    SegmentCoverage coverage;
    bool ascending = false;
    std::variant<ChebyshevPayload, Type13Payload, DifferenceLinePayload, StateTablePayload, TwoBodyStatePayload,
                 EquinoctialPayload, ChebyshevVelocityPayload>
        payload;
};

// True for the data types whose payload is parsed from the segment's words in
// memory (read_segment_words): 1, 5, 8, 9, 12, 17, 18, 20 and 21.
bool is_word_parsed_type(std::int32_t data_type);

// The segment `key` of a catalogued file: its coverage, then a type 13 payload, a
// payload parsed from the segment's words, or a type 2 or 3 payload (ascending
// order), all read from `stream`, the stream the catalogue came from (any other
// type fails there with "only SPK type 2 and type 3 payloads are supported").
// Never re-opened by path: after a change of working directory or an atomic
// replacement of the file, the path names another file or none. The stream's
// error state is cleared first, so that one segment's failed read (a descriptor
// pointing past the end of the file) does not fail every later one. The
// reader's errors propagate.
SpkSegmentData read_catalogued_segment(std::istream& stream, const DafCatalog& catalog, const SegmentKey& key);

// The segment `key` straight from the file at path: catalogue and coverage, then
// the payload with the caller's byte order (coefficients highest degree first).
// "unable to open DAF file" and the reader's errors propagate.
SpkSegmentData read_spk_segment(const std::string& path, const SegmentKey& key, bool little_endian);

}  // namespace ulvex::native
