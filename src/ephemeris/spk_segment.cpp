/*
 * Reads one segment into an SpkSegmentData without building an evaluator. Both entry points look
 * up the coverage first, so an unknown key fails before any payload is read, and then choose one
 * of three routes: type 13, the types parsed from the segment's words, or the Chebyshev reader for
 * the rest. They differ in where the bytes come from and in the coefficient order they ask for.
 */
#include "ephemeris/spk_segment.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "geometry/constants.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {

SegmentCoverage descriptor_coverage(const DafCatalog& catalog, const SegmentKey& key) {
    for (const DafSegmentSummary& s : catalog.summaries) {
        if (s.start_i == key.start_i && s.end_i == key.end_i && s.data_type == key.data_type) {
            const double jd_start = s.start_et / kSecondsPerDay + kJ2000JulianDate;
            const double jd_end = s.end_et / kSecondsPerDay + kJ2000JulianDate;
            // Equal ends pass, so a segment may cover a single instant; an end that is NaN or
            // infinite does not.
            if (!(std::isfinite(jd_start) && std::isfinite(jd_end)) || jd_start > jd_end) {
                throw std::invalid_argument("SPK descriptor coverage is invalid");
            }
            return {jd_start, jd_end};
        }
    }
    throw std::invalid_argument("SPK segment payload has no matching descriptor coverage");
}

// Keep in step with parse_words: a type added here without a branch there falls through to the
// state table parser.
bool is_word_parsed_type(std::int32_t data_type) {
    switch (data_type) {
        case 1:
        case 5:
        case 8:
        case 9:
        case 12:
        case 17:
        case 18:
        case 20:
        case 21: return true;
        default: return false;
    }
}

namespace {

SpkSegmentData parse_words(std::istream& stream, const SegmentKey& key, const SegmentCoverage& coverage,
                           bool little_endian) {
    const std::vector<double> words = read_segment_words(stream, key.start_i, key.end_i, little_endian);
    const auto data_type = static_cast<std::uint32_t>(key.data_type);
    // Types 1 and 21 share a parser, which is given the type as well as the words.
    if (key.data_type == 1 || key.data_type == 21) {
        return {data_type, coverage, false, parse_difference_line_payload(words, key.data_type)};
    }
    switch (key.data_type) {
        case 5: return {data_type, coverage, false, parse_two_body_payload(words)};
        case 17: return {data_type, coverage, false, parse_equinoctial_payload(words)};
        case 20: return {data_type, coverage, false, parse_chebyshev_velocity_payload(words)};
        default: break;
    }
    // Types 8, 9, 12 and 18 arrive here, the ones left over from is_word_parsed_type.
    return {data_type, coverage, false, parse_state_table_payload(words, key.data_type)};
}

}  // namespace

SpkSegmentData read_catalogued_segment(std::istream& stream, const DafCatalog& catalog, const SegmentKey& key) {
    const SegmentCoverage coverage = descriptor_coverage(catalog, key);
    const auto data_type = static_cast<std::uint32_t>(key.data_type);
    stream.clear();
    if (key.data_type == 13) {
        return {data_type, coverage, false, read_type13_payload(stream, key.start_i, key.end_i, catalog.little_endian)};
    }
    if (is_word_parsed_type(key.data_type)) {
        return parse_words(stream, key, coverage, catalog.little_endian);
    }
    // ascending = true matches the reader's final false; the two must change together, or the
    // stored order and its flag disagree.
    return {data_type, coverage, true,
            read_chebyshev_payload(stream, key.start_i, key.end_i, catalog.little_endian, key.data_type, false)};
}

SpkSegmentData read_spk_segment(const std::string& path, const SegmentKey& key, bool little_endian) {
    SegmentCoverage coverage{};
    {
        std::ifstream in = open_daf_file(path);
        coverage = descriptor_coverage(parse_daf_catalog(in), key);
    }
    const auto data_type = static_cast<std::uint32_t>(key.data_type);
    if (key.data_type == 13) {
        return {data_type, coverage, false, read_type13_payload(path, key.start_i, key.end_i, little_endian)};
    }
    std::ifstream in = open_daf_file(path);
    if (is_word_parsed_type(key.data_type)) {
        return parse_words(in, key, coverage, little_endian);
    }
    // The reversed pair, false with the reader's true, marks coefficients as highest degree first.
    return {data_type, coverage, false,
            read_chebyshev_payload(in, key.start_i, key.end_i, little_endian, key.data_type, true)};
}

}  // namespace ulvex::native
