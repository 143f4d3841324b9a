/*
 * Reads SPK segments out of DAF files: the summary chain becomes a catalog, and the word addresses
 * of a segment lead to its data. The byte order is decided once, from the first record, and is
 * then passed to the payload readers. Each reader measures the stream first, so that seek_block
 * can compare a block with the stream's length before a buffer is allocated for it, and read_words
 * then continues from the position seek_block has set. Failures are reported as
 * std::runtime_error.
 */
#include "ephemeris/daf_reader.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "numeric/regular_file.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// Summary records are addressed by record number and segment data by word number, both counted
// from 1; a record holds 128 words.
constexpr std::int64_t kRecordBytes = 1024;
constexpr std::int64_t kWordBytes = 8;
// NEXT, PREV and NSUM open every summary record; the slots follow.
constexpr std::int64_t kSummaryControlBytes = 24;
// Bytes of the SPK summary layout read from every slot: two epochs, six integers.
constexpr std::int64_t kSpkSummaryBytes = 40;

// The seek and read errors of one kind of block, passed down so that the shared helpers can report
// which part of the file failed.
struct Messages {
    const char* seek;
    const char* read;
};

constexpr Messages kRecordMessages{"failed to seek DAF record", "failed to read full DAF record"};
constexpr Messages kMetadataMessages{"failed to seek SPK segment metadata", "failed to read SPK segment metadata"};
constexpr Messages kCoefficientMessages{"failed to seek SPK coefficient payload",
                                        "failed to read SPK coefficient payload"};
constexpr Messages kTrailerMessages{"failed to seek SPK type 13 trailer", "failed to read SPK type 13 trailer"};
constexpr Messages kStateMessages{"failed to seek SPK type 13 payload", "failed to read SPK type 13 payload"};
constexpr Messages kSegmentMessages{"failed to seek SPK segment payload", "failed to read SPK segment payload"};

// Bytes marked little-endian are used as loaded, so the host must be little-endian too. The copy
// through memcpy lets the bytes lie at any alignment.
std::uint32_t load_u32(const unsigned char* bytes, bool little_endian) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return little_endian ? value : __builtin_bswap32(value);
}

// The bit pattern is kept, so negative ids come through: four bytes of 0xFF give -1.
std::int32_t load_i32(const unsigned char* bytes, bool little_endian) {
    return static_cast<std::int32_t>(load_u32(bytes, little_endian));
}

// The bytes are swapped as an integer and only then viewed as a double.
double load_f64(const unsigned char* bytes, bool little_endian) {
    std::uint64_t bits;
    std::memcpy(&bits, bytes, sizeof bits);
    if (!little_endian) {
        bits = __builtin_bswap64(bits);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double swap_f64(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = __builtin_bswap64(bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Truncation toward zero of a count or address stored as a double; false when
// the value is not finite or does not fit 32 bits (converting it would be
// undefined, and no valid file stores such a value).
bool truncate_to_i32(double value, std::int32_t& out) {
    // The bounds lie just outside the 32-bit range because the fraction is dropped: 2147483647.5
    // still fits and gives 2147483647. The negated test also refuses NaN, for which both
    // comparisons are false.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

std::string trim_trailing_blanks(std::string text) {
    // For text of blanks alone the search returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Both loops stop when the ends meet, so a blank field gives an empty string.
std::string trim_blanks(const unsigned char* bytes, std::size_t count) {
    std::size_t first = 0;
    std::size_t last = count;
    while (first < last && bytes[first] == ' ') {
        ++first;
    }
    while (last > first && bytes[last - 1] == ' ') {
        --last;
    }
    return std::string(reinterpret_cast<const char*>(bytes) + first, last - first);
}

// Length of the stream in bytes; the seek message when it cannot be measured.
std::int64_t stream_length(std::istream& in, const Messages& messages) {
    // This leaves the read position at the end, so a seek must come before the next read. A stream
    // whose failbit is already set is refused here; after a failed read the caller has to clear it
    // before using the stream again.
    in.seekg(0, std::ios::end);
    if (!in) {
        throw std::runtime_error(messages.seek);
    }
    const std::streamoff length = in.tellg();
    if (length < 0) {
        throw std::runtime_error(messages.seek);
    }
    return static_cast<std::int64_t>(length);
}

// Seeks to `offset` for a block of `words` 8-byte words. A block reaching past
// the end of the stream is refused before anything is allocated or read, and
// the stream is left in the state a short read would leave it.
void seek_block(std::istream& in, std::int64_t offset, std::int64_t words, std::int64_t length,
                const Messages& messages) {
    if (offset < 0) {
        throw std::runtime_error(messages.seek);
    }
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) {
        throw std::runtime_error(messages.seek);
    }
    // The offset is compared first so that the difference cannot be negative, and the remaining
    // bytes are divided rather than the words multiplied, which could overflow. With length 1024
    // and offset 1000, 24 bytes remain: 3 words fit and 4 are refused.
    if (offset > length || words > (length - offset) / kWordBytes) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        throw std::runtime_error(messages.read);
    }
}

void read_words(std::istream& in, void* buffer, std::int64_t words, const Messages& messages) {
    const auto bytes = static_cast<std::streamsize>(words * kWordBytes);
    in.read(static_cast<char*>(buffer), bytes);
    // A short read is an error even when some bytes arrived, so the buffer is used only when it is
    // full.
    if (in.gcount() != bytes) {
        throw std::runtime_error(messages.read);
    }
}

void read_block(std::istream& in, std::int64_t offset, std::int64_t words, std::int64_t length, void* buffer,
                const Messages& messages) {
    seek_block(in, offset, words, length, messages);
    read_words(in, buffer, words, messages);
}

// Byte offset of 1-based word w, computed wide so no int32 address overflows.
std::int64_t word_offset(std::int64_t word) { return (word - 1) * kWordBytes; }

using Record = std::array<unsigned char, kRecordBytes>;

// Record 1 starts at byte 0. A record number of 0 or less gives a negative offset, which
// seek_block refuses with the seek message.
void read_record(std::istream& in, std::int64_t record_number, std::int64_t length, Record& record) {
    read_block(in, (record_number - 1) * kRecordBytes, kRecordBytes / kWordBytes, length, record.data(),
               kRecordMessages);
}

// The fixed offsets are those of two doubles followed by six 32-bit integers, so the slot must
// have at least 40 bytes; parse_daf_catalog checks this before it calls here.
DafSegmentSummary read_summary_slot(const unsigned char* slot, const unsigned char* name, std::size_t name_bytes,
                                    bool little_endian) {
    DafSegmentSummary summary;
    summary.name = trim_blanks(name, name_bytes);
    summary.start_et = load_f64(slot, little_endian);
    summary.end_et = load_f64(slot + 8, little_endian);
    summary.target = load_i32(slot + 16, little_endian);
    summary.center = load_i32(slot + 20, little_endian);
    summary.frame = load_i32(slot + 24, little_endian);
    summary.data_type = load_i32(slot + 28, little_endian);
    summary.start_i = load_i32(slot + 32, little_endian);
    summary.end_i = load_i32(slot + 36, little_endian);
    return summary;
}

// Needs locidw to be set, and must run before other numbers of the file are decoded, since they
// depend on little_endian.
void decide_byte_order(const Record& file_record, DafCatalog& catalog) {
    if (catalog.locidw == "NAIF/DAF") {
        // Pre-1995 files carry no format marker; ND (2 for SPK) betrays the byte order.
        const std::uint32_t nd_as_little = load_u32(file_record.data() + 8, true);
        // A big-endian 2 is stored as the bytes 00 00 00 02, which read as little-endian give
        // 0x02000000.
        if (nd_as_little == 2u) {
            catalog.little_endian = true;
            catalog.locfmt = "LTL-IEEE";
        } else if (nd_as_little == 0x02000000u) {
            catalog.little_endian = false;
            catalog.locfmt = "BIG-IEEE";
        } else {
            throw std::runtime_error("unable to determine endianness for NAIF/DAF file");
        }
        return;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (catalog.locidw.rfind("DAF/", 0) != 0) {
        throw std::runtime_error("file is not a recognized DAF/SPK kernel");
    }
    catalog.locfmt = trim_trailing_blanks(std::string(reinterpret_cast<const char*>(file_record.data()) + 88, 8));
    if (catalog.locfmt == "LTL-IEEE") {
        catalog.little_endian = true;
    } else if (catalog.locfmt == "BIG-IEEE") {
        catalog.little_endian = false;
    } else {
        throw std::runtime_error("unsupported DAF format marker");
    }
}

}  // namespace

// A path that is not a regular file gets its own message, apart from one that cannot be opened.
std::ifstream open_daf_file(const std::string& path) {
    OpenedFile file = open_regular_file(path, std::ios::binary);
    if (file.status == FileOpenStatus::not_regular) {
        throw std::runtime_error("DAF file is not a regular file");
    }
    if (file.status == FileOpenStatus::missing) {
        throw std::runtime_error("unable to open DAF file");
    }
    // The stream is a member of a local object, so it is not moved on return unless asked, and
    // streams cannot be copied.
    return std::move(file.stream);
}

// Returns the header fields and the summaries in chain order. The stream must be seekable; its
// position on entry does not matter.
DafCatalog parse_daf_catalog(std::istream& in) {
    const std::int64_t length = stream_length(in, kRecordMessages);
    Record record;
    read_record(in, 1, length, record);

    DafCatalog catalog;
    catalog.locidw = trim_trailing_blanks(std::string(reinterpret_cast<const char*>(record.data()), 8));
    decide_byte_order(record, catalog);
    const bool little = catalog.little_endian;
    // ND and NI fix the size of each summary slot. With ND = 2 and NI = 6 a slot has 16 + 24 = 40
    // bytes, and (1024 - 24) / 40 = 25 slots fit in a record.
    catalog.nd = load_u32(record.data() + 8, little);
    catalog.ni = load_u32(record.data() + 12, little);
    catalog.fward = load_u32(record.data() + 76, little);
    catalog.bward = load_u32(record.data() + 80, little);
    catalog.free = load_u32(record.data() + 84, little);

    // ND doubles, then NI integers padded to an even count.
    const std::int64_t slot_bytes =
        kWordBytes * std::int64_t{catalog.nd} + 4 * (std::int64_t{catalog.ni} + std::int64_t{catalog.ni % 2});
    // ND = NI = 0 gives empty slots: any count of them fits, and any nonzero
    // count is then refused below as too small for an SPK descriptor.
    const std::int64_t max_slots =
        slot_bytes > 0 ? (kRecordBytes - kSummaryControlBytes) / slot_bytes : std::numeric_limits<std::int64_t>::max();

    // Remembers the record numbers already read, since a chain that links back to itself would
    // otherwise never end.
    std::set<std::int64_t> visited;
    Record names;
    // A first record number of 0 means an empty chain, and the catalog is returned without
    // summaries.
    std::int64_t next = catalog.fward;
    while (next != 0) {
        if (!visited.insert(next).second) {
            throw std::runtime_error("DAF summary record chain revisits a record");
        }
        // This overwrites the file record in the same buffer, so the header fields have to be
        // taken out before the loop.
        read_record(in, next, length, record);
        // The segment names are in the record right after their summaries, and name i starts at i
        // times the slot size, without the 24 control bytes.
        read_record(in, next + 1, length, names);
        std::int32_t link = 0;
        std::int32_t count = 0;
        // The link and the count are stored as doubles, unlike the 32-bit integers inside the
        // slots.
        if (!truncate_to_i32(load_f64(record.data(), little), link)) {
            throw std::runtime_error("DAF summary record link is not a valid record number");
        }
        if (!truncate_to_i32(load_f64(record.data() + 16, little), count) || count < 0 || count > max_slots) {
            throw std::runtime_error("DAF summary record count does not fit in a summary record");
        }
        // Together with the limit on the count this keeps slot reads inside the record: 25 slots
        // of 40 bytes end at 24 + 1000 = 1024.
        if (count > 0 && slot_bytes < kSpkSummaryBytes) {
            throw std::runtime_error("DAF summary size is too small for an SPK descriptor");
        }
        for (std::int64_t i = 0; i < count; ++i) {
            catalog.summaries.push_back(read_summary_slot(record.data() + kSummaryControlBytes + i * slot_bytes,
                                                          names.data() + i * slot_bytes,
                                                          static_cast<std::size_t>(slot_bytes), little));
        }
        next = link;
    }
    return catalog;
}

// The trailer is read first because it alone gives the record size and count. The coefficients are
// then returned packed by record, component and degree in the host's byte order, with the highest
// degree first when descending is set.
ChebyshevPayload read_chebyshev_payload(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian,
                                        std::int32_t data_type, bool descending) {
    ChebyshevPayload payload;
    if (data_type == 2) {
        payload.component_count = 3;
    } else if (data_type == 3) {
        payload.component_count = 6;
    } else {
        throw std::runtime_error("only SPK type 2 and type 3 payloads are supported");
    }
    const std::int64_t length = stream_length(in, kMetadataMessages);

    // INIT, INTLEN, RSIZE, N close the segment.
    std::array<unsigned char, 4 * kWordBytes> trailer;
    // The address is widened before the subtraction, so that a very low end_i cannot overflow.
    read_block(in, word_offset(std::int64_t{end_i} - 3), 4, length, trailer.data(), kMetadataMessages);
    payload.init = load_f64(trailer.data(), little_endian);
    payload.intlen = load_f64(trailer.data() + 8, little_endian);
    // RSIZE must be at least 3 so that something is left after the two words that open each
    // record.
    if (!truncate_to_i32(load_f64(trailer.data() + 16, little_endian), payload.rsize) ||
        !truncate_to_i32(load_f64(trailer.data() + 24, little_endian), payload.record_count) || payload.rsize < 3 ||
        payload.record_count < 1) {
        throw std::runtime_error("invalid SPK record sizing in segment payload");
    }
    const std::int64_t components = payload.component_count;
    // For type 2 with RSIZE 41 this is (41 - 2) / 3 = 13. It is 0 when the record has fewer
    // coefficient words than components, and that is refused next.
    const std::int64_t coefficients = (std::int64_t{payload.rsize} - 2) / components;
    if (coefficients == 0) {
        throw std::runtime_error("invalid SPK coefficient count in segment payload");
    }
    payload.coefficient_count = static_cast<std::int32_t>(coefficients);

    const std::int64_t records = payload.record_count;
    const std::int64_t rsize = payload.rsize;
    // Both factors are below 2^31, so the word count cannot overflow.
    const std::int64_t words = records * rsize;
    // Checked against the stream before the allocation, so a huge record count in a short file
    // cannot ask for a huge buffer.
    seek_block(in, word_offset(start_i), words, length, kCoefficientMessages);
    std::vector<double> block(static_cast<std::size_t>(words));
    read_words(in, block.data(), words, kCoefficientMessages);

    // Smaller than the block read, since the two opening words of each record are left out.
    payload.coefficients.resize(static_cast<std::size_t>(records * components * coefficients));
    double* out = payload.coefficients.data();
    for (std::int64_t r = 0; r < records; ++r) {
        for (std::int64_t j = 0; j < components; ++j) {
            // Each record opens with MID and RADIUS, which are not needed: record r
            // covers [INIT + r INTLEN, INIT + (r + 1) INTLEN].
            const double* source = block.data() + r * rsize + 2 + j * coefficients;
            // In descending order the index is mirrored: of 3 coefficients, the constant term goes
            // to out[2] and the highest to out[0].
            for (std::int64_t k = 0; k < coefficients; ++k) {
                const double value = little_endian ? source[k] : swap_f64(source[k]);
                out[descending ? coefficients - 1 - k : k] = value;
            }
            out += coefficients;
        }
    }
    return payload;
}

// Opens the file for this one call; the stream closes on return.
Type13Payload read_type13_payload(const std::string& path, std::int32_t start_i, std::int32_t end_i,
                                  bool little_endian) {
    std::ifstream in = open_daf_file(path);
    return read_type13_payload(in, start_i, end_i, little_endian);
}

// Splits the segment into states, stored component by component, and epochs as Julian dates. The
// descriptor's length must agree with the state count from the trailer before the states are read.
Type13Payload read_type13_payload(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian) {
    const std::int64_t length = stream_length(in, kTrailerMessages);

    // The window size and the state count close the segment.
    std::array<unsigned char, 2 * kWordBytes> trailer;
    read_block(in, word_offset(std::int64_t{end_i} - 1), 2, length, trailer.data(), kTrailerMessages);
    // NAIF stores the window size minus one (SPKW13 writes (DEGREE - 1) / 2), so a
    // degree-1 segment of a single state stores 0.
    Type13Payload payload;
    std::int32_t stored_window = 0;
    // A stored window of INT32_MAX is refused because the 1 added below would overflow.
    if (!truncate_to_i32(load_f64(trailer.data(), little_endian), stored_window) ||
        !truncate_to_i32(load_f64(trailer.data() + 8, little_endian), payload.state_count) || payload.state_count < 1 ||
        stored_window < 0 || stored_window == INT32_MAX) {
        throw std::runtime_error("invalid SPK type 13 payload sizing");
    }
    payload.window_size = stored_window + 1;
    const std::int64_t n = payload.state_count;
    // States, epochs, one directory epoch per 100 states (not needed: the epochs
    // are searched directly), then the two trailer words.
    const std::int64_t segment_words = 7 * n + (n - 1) / 100 + 2;
    if (std::int64_t{end_i} - std::int64_t{start_i} + 1 != segment_words) {
        throw std::runtime_error("SPK type 13 payload length does not match descriptor bounds");
    }
    // Only the states and epochs are fetched; the directory that follows them is not read.
    seek_block(in, word_offset(start_i), 7 * n, length, kStateMessages);
    std::vector<double> block(static_cast<std::size_t>(7 * n));
    read_words(in, block.data(), 7 * n, kStateMessages);

    payload.states.resize(static_cast<std::size_t>(6 * n));
    payload.epochs.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t k = 0; k < 6; ++k) {
            const double value = block[static_cast<std::size_t>(6 * i + k)];
            // The file keeps the six numbers of a state together, while the payload keeps all
            // values of one component together. With n = 3, component 4 of state 2 moves from word
            // 6 * 2 + 4 = 16 to 4 * 3 + 2 = 14.
            payload.states[static_cast<std::size_t>(k * n + i)] = little_endian ? value : swap_f64(value);
        }
        // Epochs are stored as seconds past J2000 and returned as Julian dates in days, so 43200 s
        // becomes 2451545.5.
        const double seconds = block[static_cast<std::size_t>(6 * n + i)];
        payload.epochs[static_cast<std::size_t>(i)] =
            (little_endian ? seconds : swap_f64(seconds)) / kSecondsPerDay + kJ2000JulianDate;
    }
    return payload;
}

// Returns the segment's words as stored, apart from byte order, for parsers that work on the whole
// word list. Both addresses are inclusive: 641 to 650 is 10 words.
std::vector<double> read_segment_words(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian) {
    // The tests on the addresses guarantee at least one word and an offset that is not negative.
    if (start_i < 1 || end_i < start_i) {
        throw std::runtime_error("SPK segment word addresses are invalid");
    }
    const std::int64_t length = stream_length(in, kSegmentMessages);
    const std::int64_t words = std::int64_t{end_i} - std::int64_t{start_i} + 1;
    seek_block(in, word_offset(start_i), words, length, kSegmentMessages);
    std::vector<double> block(static_cast<std::size_t>(words));
    read_words(in, block.data(), words, kSegmentMessages);
    // The swap is done in place, so the parsers need not know the file's byte order.
    if (!little_endian) {
        for (double& value : block) {
            value = swap_f64(value);
        }
    }
    return block;
}

}  // namespace ulvex::native
