// The readers of the SPK types parsed from a segment's words (1, 5, 8, 9, 12,
// 17, 18, 20, 21) on arbitrary file bytes: every such summary of the catalogue when the
// bytes parse as a DAF file, and the words addressed by the input's last nine
// bytes (start word, end word, then a byte choosing the type and byte order);
// each payload read is validated and evaluated.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>

#include "ephemeris/spk_segment.hpp"
#include "spk_drive.hpp"

namespace {

using namespace ulvex;

// Types added later go last, so that a seed's type byte keeps its meaning.
constexpr std::int32_t kTypes[] = {1, 8, 9, 12, 18, 21, 5, 17, 20};

void drive_words(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian, std::int32_t data_type,
                 const native::DafSegmentSummary* summary) {
    in.clear();
    native::SpkSegmentData segment;
    try {
        const native::SegmentKey key{start_i, end_i, data_type};
        native::DafCatalog catalog;
        native::DafSegmentSummary s;
        s.start_i = start_i;
        s.end_i = end_i;
        s.data_type = data_type;
        s.start_et = summary ? summary->start_et : -1.0e9;
        s.end_et = summary ? summary->end_et : 1.0e9;
        catalog.summaries.push_back(s);
        catalog.little_endian = little_endian;
        segment = native::read_catalogued_segment(in, catalog, key);
    } catch (const std::runtime_error&) {
        return;
    } catch (const std::invalid_argument&) {
        return;
    }
    const double jd_start = segment.coverage.jd_start;
    const double jd_end = segment.coverage.jd_end;
    try {
        const auto evaluator = native::make_spk_segment_evaluator(std::move(segment));
        const double epochs[] = {jd_start, jd_end, 0.5 * (jd_start + jd_end), jd_start + 0.25 * (jd_end - jd_start)};
        fuzz::evaluate_at(*evaluator, epochs, sizeof epochs / sizeof epochs[0]);
    } catch (const std::invalid_argument&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBudget budget(size);
    fuzz::InputBuffer buffer(data, size);
    std::istream in(&buffer);
    native::DafCatalog catalog;
    if (fuzz::parse_catalog(in, catalog)) {
        std::size_t driven = 0;
        for (const native::DafSegmentSummary& s : catalog.summaries) {
            if (driven == fuzz::kMaxSegmentsPerInput) {
                break;
            }
            if (native::is_word_parsed_type(s.data_type)) {
                ++driven;
                drive_words(in, s.start_i, s.end_i, catalog.little_endian, s.data_type, &s);
            }
        }
    }
    if (size < 9) {
        return 0;
    }
    const std::size_t tail = size - 9;
    const auto start_i = fuzz::load_le<std::int32_t>(data, size, tail);
    const auto end_i = fuzz::load_le<std::int32_t>(data, size, tail + 4);
    const std::uint8_t flags = data[tail + 8];
    drive_words(in, start_i, end_i, (flags & 1) != 0, kTypes[(flags >> 1) % (sizeof kTypes / sizeof kTypes[0])],
                nullptr);
    return 0;
}
