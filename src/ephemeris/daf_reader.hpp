// Reader of NAIF DAF binary files holding SPK segments: the file record and the
// chain of summary and name records, and the payloads of SPK types 2, 3 and 13.
//
// A DAF file is a sequence of 1024-byte records (record n starts at byte
// (n - 1) * 1024); segment data is addressed by 1-based 8-byte words (word w
// starts at byte (w - 1) * 8). The host is little-endian: values of a file
// marked big-endian ("BIG-IEEE") are byte-reversed one by one after reading.
// Epochs in files are TDB seconds past J2000.
//
// Every failure is std::runtime_error. Sizes taken from the file (summary
// counts, record sizes, state counts) are checked against the stream's length
// before anything is allocated or read, so a damaged file costs no more memory
// than the file itself. The functions only read the stream they are given (or,
// for type 13, open their own); a shared stream must be locked by its owner.
#pragma once

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace ulvex::native {

struct DafSegmentSummary {
    std::string name;  // trimmed of leading and trailing blanks (0x20) only
    double start_et = 0.0;
    double end_et = 0.0;  // TDB seconds past J2000
    std::int32_t target = 0;
    std::int32_t center = 0;
    std::int32_t frame = 0;
    std::int32_t data_type = 0;
    std::int32_t start_i = 0;
    std::int32_t end_i = 0;  // first and last word of the segment, inclusive
};

struct DafCatalog {
    std::string locidw;  // identification word without trailing blanks
    std::string locfmt;  // "LTL-IEEE" or "BIG-IEEE" (derived from ND for old "NAIF/DAF" files)
    std::uint32_t nd = 0;
    std::uint32_t ni = 0;
    std::uint32_t fward = 0;
    std::uint32_t bward = 0;
    std::uint32_t free = 0;
    bool little_endian = true;
    std::vector<DafSegmentSummary> summaries;  // chain order, then slot order
};

// SPK type 2 (x, y, z) or type 3 (and vx, vy, vz) Chebyshev records.
struct ChebyshevPayload {
    double init = 0.0;    // TDB seconds past J2000 at the start of record 0
    double intlen = 0.0;  // seconds covered by each record
    std::int32_t rsize = 0;
    std::int32_t record_count = 0;
    std::int32_t component_count = 0;
    std::int32_t coefficient_count = 0;
    // record-major, then component, then coefficient, in the order asked for.
    std::vector<double> coefficients;
};

struct Type13Payload {
    std::int32_t state_count = 0;
    std::int32_t window_size = 0;  // states per interpolation window: the trailer's stored value + 1
    std::vector<double> states;    // 6 x N row-major: row k is component k of every state
    std::vector<double> epochs;    // N Julian dates, TDB
};

// Opens path for binary input; throws "unable to open DAF file" when it cannot
// and "DAF file is not a regular file" for a FIFO, socket or device (which could
// block or stream for ever). A directory opens, and its first read fails.
std::ifstream open_daf_file(const std::string& path);

// Catalogue of an open binary stream, positioned anywhere. Accepts "DAF/<kind>"
// files with an explicit format marker and old "NAIF/DAF" files (byte order from
// ND). Rejects summary chains that revisit a record, summary counts that do not
// fit a record, and summary records whose name record lies past the end.
DafCatalog parse_daf_catalog(std::istream& in);

// Chebyshev records of the type 2 or 3 segment spanning words start_i to end_i.
// descending = true stores each component highest degree first (constant last).
// end_i is not checked against the record block, nor INIT and INTLEN: the
// evaluator's validation does that.
ChebyshevPayload read_chebyshev_payload(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian,
                                        std::int32_t data_type, bool descending);

// States and epochs of the type 13 segment spanning words start_i to end_i of
// the file at path (opened and closed here). The window size is the number of
// states CSPICE interpolates over: one more than the value the trailer stores.
// A window larger than the state count is not rejected here.
Type13Payload read_type13_payload(const std::string& path, std::int32_t start_i, std::int32_t end_i,
                                  bool little_endian);
// The same from an open binary stream, positioned anywhere; "unable to open DAF
// file" is the path form's only extra failure.
Type13Payload read_type13_payload(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian);

// Every word of the segment spanning words start_i to end_i, byte order
// corrected, read with one seek and one read: the layout of the SPK types that
// the readers above do not cover is parsed from these in memory. The block is
// checked against the stream's length before it is allocated. Throws
// "SPK segment word addresses are invalid" (start_i < 1 or end_i < start_i),
// "failed to seek SPK segment payload", "failed to read SPK segment payload".
std::vector<double> read_segment_words(std::istream& in, std::int32_t start_i, std::int32_t end_i, bool little_endian);

}  // namespace ulvex::native
