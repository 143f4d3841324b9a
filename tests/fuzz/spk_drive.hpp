// The file -> payload -> validated evaluator -> state path of the SPK fuzz
// targets, shared by the catalogue, Chebyshev and type 13 targets. It includes
// fuzz_harness.hpp, so it too belongs in one translation unit per target.
//
// Failures the readers and validators document (std::runtime_error from the
// reader, std::invalid_argument from the validators and evaluators) are the
// expected outcome of most inputs and are swallowed here; anything else
// escapes to the fuzzer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <utility>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/daf_reader.hpp"
#include "ephemeris/hermite.hpp"
#include "evaluators/spk_segment_evaluator.hpp"
#include "fuzz_harness.hpp"
#include "time/time_constants.hpp"

namespace ulvex::fuzz {

// Summaries of one file taken further than the catalogue: bounds the work per
// input (a 64 KB file can hold hundreds of descriptors).
inline constexpr std::size_t kMaxSegmentsPerInput = 16;

inline double jd_of_et(double et) { return et / native::kSecondsPerDay + native::kJ2000JulianDate; }

// Evaluates at a few epochs, each through the three entry points; an epoch outside
// the evaluator's coverage or records is an expected refusal.
inline void evaluate_at(const native::SpkSegmentEvaluator& evaluator, const double* epochs, std::size_t count) {
    volatile double sink = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            const native::Vec3 p = evaluator.position(epochs[i]);
            const auto [q, v] = evaluator.position_and_velocity(epochs[i], 0.0);
            const native::StateVector cached = evaluator.evaluate(epochs[i]);
            sink = sink + p.x + q.y + v.z + cached[5];
        } catch (const std::invalid_argument&) {
        }
    }
}

// Chebyshev payload of words start_i..end_i, validated, then evaluated at the
// descriptor's coverage (when given) and inside its first and last records.
inline void drive_chebyshev(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian,
                            std::int32_t data_type, bool descending, const native::DafSegmentSummary* summary) {
    in.clear();
    native::ChebyshevPayload payload;
    try {
        payload = native::read_chebyshev_payload(in, start_i, end_i, little_endian, data_type, descending);
    } catch (const std::runtime_error&) {
        return;
    }
    try {
        native::validate_chebyshev_payload(static_cast<std::uint64_t>(payload.record_count),
                                           static_cast<std::uint64_t>(payload.component_count),
                                           static_cast<std::uint64_t>(payload.coefficient_count), payload.coefficients,
                                           "fuzz", payload.init, payload.intlen);
    } catch (const std::invalid_argument&) {
        return;
    }
    const double first = jd_of_et(payload.init);
    const double last = jd_of_et(payload.init + payload.intlen * payload.record_count);
    const double inside_first = jd_of_et(payload.init + 0.5 * payload.intlen);
    const double jd_start = summary ? jd_of_et(summary->start_et) : first;
    const double jd_end = summary ? jd_of_et(summary->end_et) : last;
    try {
        const native::SpkSegmentEvaluator evaluator(static_cast<std::uint32_t>(data_type), !descending, jd_start,
                                                    jd_end, std::move(payload));
        const double epochs[] = {jd_start, jd_end, 0.5 * (jd_start + jd_end), first, last, inside_first};
        evaluate_at(evaluator, epochs, sizeof epochs / sizeof epochs[0]);
    } catch (const std::invalid_argument&) {
    }
}

// Type 13 payload of words start_i..end_i, validated, then evaluated at the
// descriptor's coverage (when given) and at the first, middle and last epochs.
inline void drive_type13(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian,
                         const native::DafSegmentSummary* summary) {
    in.clear();
    native::Type13Payload payload;
    try {
        payload = native::read_type13_payload(in, start_i, end_i, little_endian);
    } catch (const std::runtime_error&) {
        return;
    }
    try {
        native::validate_type13_payload(payload.epochs, payload.states, static_cast<std::uint64_t>(payload.window_size),
                                        "fuzz");
    } catch (const std::invalid_argument&) {
        return;
    }
    const double first = payload.epochs.front();
    const double middle = payload.epochs[payload.epochs.size() / 2];
    const double last = payload.epochs.back();
    const double jd_start = summary ? jd_of_et(summary->start_et) : first;
    const double jd_end = summary ? jd_of_et(summary->end_et) : last;
    try {
        const native::SpkSegmentEvaluator evaluator(jd_start, jd_end, std::move(payload));
        const double epochs[] = {jd_start, jd_end, 0.5 * (jd_start + jd_end), first, middle, last};
        evaluate_at(evaluator, epochs, sizeof epochs / sizeof epochs[0]);
    } catch (const std::invalid_argument&) {
    }
}

// Catalogue of the input, or false when it does not parse.
inline bool parse_catalog(std::istream& in, native::DafCatalog& catalog) {
    try {
        catalog = native::parse_daf_catalog(in);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Every summary of the given types (up to kMaxSegmentsPerInput) through its reader.
inline void drive_summaries(std::istream& in, const native::DafCatalog& catalog, bool chebyshev, bool type13) {
    std::size_t driven = 0;
    for (const native::DafSegmentSummary& s : catalog.summaries) {
        if (driven == kMaxSegmentsPerInput) {
            break;
        }
        if (chebyshev && (s.data_type == 2 || s.data_type == 3)) {
            ++driven;
            drive_chebyshev(in, s.start_i, s.end_i, catalog.little_endian, s.data_type, driven % 2 == 0, &s);
        } else if (type13 && s.data_type == 13) {
            ++driven;
            drive_type13(in, s.start_i, s.end_i, catalog.little_endian, &s);
        }
    }
}

enum class Readers { Catalog, Chebyshev, Type13 };

// One input of the SPK targets: the catalogue, then the summaries of the types
// the target reads; the Chebyshev and type 13 targets also address their reader
// with a start word, an end word and a flag byte (bit 0 little-endian, bit 1
// type 3, bit 2 highest degree first) taken from the last nine bytes, so that
// damaged or missing catalogues still reach the reader with addresses of every
// size and sign.
inline int run_spk_input(const std::uint8_t* data, std::size_t size, Readers readers) {
    const MemoryBudget budget(size);
    InputBuffer buffer(data, size);
    std::istream in(&buffer);
    native::DafCatalog catalog;
    if (parse_catalog(in, catalog)) {
        drive_summaries(in, catalog, readers != Readers::Type13, readers != Readers::Chebyshev);
    }
    if (readers == Readers::Catalog || size < 9) {
        return 0;
    }
    const std::size_t tail = size - 9;
    const auto start_i = load_le<std::int32_t>(data, size, tail);
    const auto end_i = load_le<std::int32_t>(data, size, tail + 4);
    const std::uint8_t flags = data[tail + 8];
    if (readers == Readers::Chebyshev) {
        drive_chebyshev(in, start_i, end_i, (flags & 1) != 0, (flags & 2) ? 3 : 2, (flags & 4) != 0, nullptr);
    } else {
        drive_type13(in, start_i, end_i, (flags & 1) != 0, nullptr);
    }
    return 0;
}

}  // namespace ulvex::fuzz
