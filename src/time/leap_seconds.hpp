// UTC -> TDB through a NAIF leap-second text kernel (LSK), and the fixed-constant
// TT -> TDB conversion.
//
// The ET - UTC model is NAIF's DELTET one: ET = UTC + DELTA_T_A + DELTA_AT + K sin E,
// with E = M + EB sin M and M = M0 + M1 * ET (seconds past J2000). One process-wide
// record holds the constants and the DELTA_AT table of the last kernel loaded;
// its mutex guards every read and every replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace ulvex::native {

// NAIF's standard DELTET values, used before any kernel is loaded and for every
// constant a kernel does not set.
inline constexpr double kLskDefaultDeltaTASeconds = 32.184;          // TT - TAI
inline constexpr double kLskDefaultKSeconds = 0.001657;              // periodic term amplitude
inline constexpr double kLskDefaultEb = 0.01671;                     // Earth orbit eccentricity
inline constexpr double kLskDefaultM0Rad = 6.239996;                 // mean anomaly at J2000
inline constexpr double kLskDefaultM1RadPerSecond = 1.99096871e-07;  // mean anomaly rate

// Bounds on what a leap-second kernel may cost to read. NAIF's kernels are about
// 5 kB with lines under 80 characters, growing by one short row per leap second.
inline constexpr std::int64_t kLskMaxBytes = 1 << 20;
inline constexpr std::size_t kLskMaxLineCharacters = 4096;

struct LskRecord {
    double delta_t_a = kLskDefaultDeltaTASeconds;
    double k = kLskDefaultKSeconds;
    double eb = kLskDefaultEb;
    double m0 = kLskDefaultM0Rad;
    double m1 = kLskDefaultM1RadPerSecond;
    // (UTC Julian date at 0h of the row's date, DELTA_AT seconds from then on),
    // in file order.
    std::vector<std::pair<double, double>> delta_at;
    bool loaded = false;
    std::string path;
};

// Reads a whole kernel into a new record (loaded = true). Only the data sections
// (from \begindata to the next \begintext) are read. Throws std::runtime_error
// for an unreadable file, a path that is not a regular file, a file or a line
// beyond the caps above, a malformed or out-of-order DELTET/DELTA_AT row;
// std::invalid_argument for a number that does not parse or is not finite and
// std::out_of_range for one beyond its type, both naming the variable and line.
LskRecord parse_naif_lsk(const std::string& path);
// The same from kernel text already open; `path` names the source in the record
// and in the messages.
LskRecord parse_naif_lsk(std::istream& in, const std::string& path);

// Parses the kernel, then replaces the process-wide record as a whole. A failure
// leaves the previous record in force.
void load_naif_lsk(const std::string& path);

// TDB seconds past J2000 of a UTC Julian date (days of 86400 s), from the loaded
// record. Throws std::runtime_error "Native NAIF LSK is not loaded" before any
// load and "Native NAIF LSK time admission does not support pre-1972 UTC epochs"
// for a date earlier than the first DELTA_AT row.
double jd_utc_to_et_seconds_past_j2000(double jd_utc);
// The same from a given record, with the same failures; the record is not locked.
double record_jd_utc_to_et_seconds_past_j2000(const LskRecord& record, double jd_utc);

// TDB Julian date of a TT Julian date with the standard DELTET constants (not the
// loaded record): jd_tt + K sin(E) / 86400 iterated to a fixed point. Periodic,
// amplitude 1.657 ms, period one anomalistic year. The iteration ends when the
// periodic term changes by at most 1e-15 s between passes, or when rounding
// makes the date alternate between two neighbouring doubles (either is then the
// fixed point to one unit in the last place). Throws std::invalid_argument "TT
// evaluator epoch must be finite" for a non-finite date and std::runtime_error
// "NAIF LSK TT-to-TDB fixed-point iteration did not converge" when 8 passes do
// not end it.
double tdb_from_tt(double jd_tt);

}  // namespace ulvex::native
