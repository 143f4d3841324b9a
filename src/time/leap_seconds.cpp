#include "time/leap_seconds.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "geometry/angles.hpp"
#include "numeric/regular_file.hpp"
#include "time/calendar.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// The process-wide record, built with the defaults when the library is loaded.
std::mutex g_lsk_mutex;
LskRecord g_lsk_record;

constexpr std::string_view kBlankCharacters = " \t\r\n";

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlankCharacters);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlankCharacters);
    return std::string(text.substr(first, last - first + 1));
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Where a number was read: the variable and the kernel line, for the messages.
struct Place {
    std::string_view key;
    std::size_t line;
};

// Quotes kernel text in a message: bytes outside printable ASCII as \xNN, so a
// message stays valid UTF-8 whatever the file holds.
std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

// `"text" for KEY in NAIF LSK line N`
std::string where(const Place& place, std::string_view text) {
    return "\"" + quoted(text) + "\" for " + std::string(place.key) + " in NAIF LSK line " + std::to_string(place.line);
}

// std::stod / std::stoi with the variable and line named in their failures; the
// exception types stay theirs (invalid_argument, out_of_range).
// `shown` is the text as the kernel wrote it.
template <class Convert>
auto convert_number(const std::string& text, std::string_view shown, const Place& place, Convert convert) {
    try {
        return convert(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Invalid number " + where(place, shown));
    } catch (const std::out_of_range&) {
        throw std::out_of_range("Out-of-range number " + where(place, shown));
    }
}

// Kernel numbers may carry Fortran exponents (1.671D-2). NaN and infinities
// parse, but no DELTET quantity can be one: a single such value would poison
// every later UTC conversion of the process.
double parse_kernel_double(const std::string& text, const Place& place) {
    std::string fortran = text;
    for (char& c : fortran) {
        if (c == 'D' || c == 'd') {
            c = 'E';
        }
    }
    const double value = convert_number(fortran, text, place, [](const std::string& t) { return std::stod(t); });
    if (!std::isfinite(value)) {
        throw std::invalid_argument("Non-finite number " + where(place, text));
    }
    return value;
}

int parse_kernel_int(const std::string& text, const Place& place) {
    return convert_number(text, text, place, [](const std::string& t) { return std::stoi(t); });
}

// Text after the first '='; empty when there is none, so the conversion reports it.
std::string assignment_value(const std::string& line) {
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : trim(std::string_view(line).substr(eq + 1));
}

int month_number(const std::string& piece) {
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (piece == kMonths[i]) {
            return static_cast<int>(i) + 1;
        }
    }
    throw std::runtime_error("Unsupported NAIF month token in LSK: " + piece);
}

constexpr std::string_view kDeltaAtKey = "DELTET/DELTA_AT";

// One "DELTA_AT, @YYYY-MON-D" row of the DELTET/DELTA_AT table. Rows must come in
// increasing date order: the lookup takes the last row at or before a date, and
// a row out of order would silently put the wrong offset in force.
void append_delta_at_row(std::string_view raw, std::size_t line_number, LskRecord& record) {
    const Place place{kDeltaAtKey, line_number};
    const std::string row = trim(raw);
    if (row.empty()) {
        return;
    }
    const auto comma = row.find(',');
    if (comma == std::string::npos) {
        throw std::runtime_error("Malformed DELTET/DELTA_AT row in LSK: " + row);
    }
    const double delta_at = parse_kernel_double(trim(std::string_view(row).substr(0, comma)), place);
    const std::string token = trim(std::string_view(row).substr(comma + 1));
    if (token.size() < 2 || token[0] != '@') {
        throw std::runtime_error("Invalid NAIF date token in LSK: " + token);
    }
    std::vector<std::string> pieces;
    std::string_view rest = std::string_view(token).substr(1);
    while (true) {
        const auto dash = rest.find('-');
        pieces.push_back(trim(rest.substr(0, dash)));
        if (dash == std::string_view::npos) {
            break;
        }
        rest = rest.substr(dash + 1);
    }
    if (pieces.size() != 3) {
        throw std::runtime_error("Unsupported NAIF date token format in LSK: " + token);
    }
    const int year = parse_kernel_int(pieces[0], place);
    const int month = month_number(pieces[1]);
    const int day = parse_kernel_int(pieces[2], place);
    const double jd = julian_day(year, month, day, 0.0);
    if (!record.delta_at.empty() && !(jd > record.delta_at.back().first)) {
        throw std::runtime_error("DELTET/DELTA_AT rows out of date order in NAIF LSK line " +
                                 std::to_string(line_number) + ": " + quoted(token));
    }
    record.delta_at.emplace_back(jd, delta_at);
}

// DELTET/M = ( M0 M1 ): two whitespace-separated numbers inside the parentheses.
void read_mean_anomaly(const std::string& line, std::size_t line_number, LskRecord& record) {
    const Place place{"DELTET/M", line_number};
    const auto open = line.find('(');
    std::string inside;
    if (open != std::string::npos) {
        const auto close = line.find(')', open + 1);
        inside = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    std::istringstream tokens(inside);
    std::string m0;
    std::string m1;
    tokens >> m0 >> m1;
    record.m0 = parse_kernel_double(m0, place);
    record.m1 = parse_kernel_double(m1, place);
}

}  // namespace

LskRecord parse_naif_lsk(const std::string& path) {
    OpenedFile file = open_regular_file(path, std::ios::in);
    if (file.status == FileOpenStatus::not_regular) {
        throw std::runtime_error("NAIF LSK is not a regular file: " + path);
    }
    if (file.status != FileOpenStatus::opened) {
        throw std::runtime_error("Could not open NAIF LSK: " + path);
    }
    if (file.size_bytes > kLskMaxBytes) {
        throw std::runtime_error("NAIF LSK is larger than " + std::to_string(kLskMaxBytes) + " bytes: " + path);
    }
    return parse_naif_lsk(file.stream, path);
}

namespace {

enum class LineRead { line, end, too_long, too_large };

// std::getline bounded by the line and whole-text caps, so that text without
// line breaks (or a file growing while it is read) costs no more than the caps.
LineRead read_kernel_line(std::istream& in, std::string& line, std::int64_t& bytes_read) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return line.empty() ? LineRead::end : LineRead::line;
        }
        if (++bytes_read > kLskMaxBytes) {
            return LineRead::too_large;
        }
        if (c == '\n') {
            return LineRead::line;
        }
        if (line.size() == kLskMaxLineCharacters) {
            return LineRead::too_long;
        }
        line += static_cast<char>(c);
    }
}

}  // namespace

LskRecord parse_naif_lsk(std::istream& in, const std::string& path) {
    LskRecord record;
    record.path = path;

    // Text kernel layout: only the lines between a \begindata marker and the next
    // \begintext (or the end) are data; everything else is commentary, which may
    // quote assignments that must not take effect.
    bool in_data = false;
    bool in_delta_at_block = false;
    std::string raw;
    std::size_t line_number = 0;
    std::int64_t bytes_read = 0;
    for (;;) {
        LineRead got = LineRead::end;
        try {
            got = read_kernel_line(in, raw, bytes_read);
        } catch (const std::exception&) {
            // A file buffer whose read fails (EIO, EISDIR) throws from underflow.
            in.setstate(std::ios::badbit);
        }
        if (in.bad() || got == LineRead::end) {
            break;
        }
        ++line_number;
        if (got == LineRead::too_large) {
            throw std::runtime_error("NAIF LSK is larger than " + std::to_string(kLskMaxBytes) + " bytes: " + path);
        }
        if (got == LineRead::too_long) {
            throw std::runtime_error("NAIF LSK line " + std::to_string(line_number) + " is longer than " +
                                     std::to_string(kLskMaxLineCharacters) + " characters: " + path);
        }
        const std::string line = trim(raw);
        if (line == "\\begindata") {
            in_data = true;
            continue;
        }
        if (line == "\\begintext") {
            in_data = false;
            continue;
        }
        if (!in_data || line.empty()) {
            continue;
        }
        if (in_delta_at_block) {
            const auto close = line.find(')');
            if (close != std::string::npos) {
                append_delta_at_row(std::string_view(line).substr(0, close), line_number, record);
                in_delta_at_block = false;
            } else {
                append_delta_at_row(line, line_number, record);
            }
            continue;
        }
        if (starts_with(line, "DELTET/DELTA_T_A")) {
            record.delta_t_a = parse_kernel_double(assignment_value(line), {"DELTET/DELTA_T_A", line_number});
        } else if (starts_with(line, "DELTET/K")) {
            record.k = parse_kernel_double(assignment_value(line), {"DELTET/K", line_number});
        } else if (starts_with(line, "DELTET/EB")) {
            record.eb = parse_kernel_double(assignment_value(line), {"DELTET/EB", line_number});
        } else if (starts_with(line, "DELTET/M")) {
            read_mean_anomaly(line, line_number, record);
        } else if (starts_with(line, "DELTET/DELTA_AT")) {
            in_delta_at_block = true;
            const auto open = line.find('(');
            if (open != std::string::npos) {
                std::string_view first = std::string_view(line).substr(open + 1);
                // A table written on one line, "( 10, @1972-JAN-1 )", closes here;
                // otherwise the rows following it would be read as table rows.
                const auto close = first.find(')');
                if (close != std::string_view::npos) {
                    first = first.substr(0, close);
                    in_delta_at_block = false;
                }
                append_delta_at_row(first, line_number, record);
            }
        }
    }
    // A read error (a directory opens, then fails every read) ends the loop as
    // the end of the file does: a kernel read only in part must not load.
    if (in.bad()) {
        throw std::runtime_error("Could not open NAIF LSK: " + path);
    }
    if (record.delta_at.empty()) {
        throw std::runtime_error("NAIF LSK did not provide any DELTET/DELTA_AT entries: " + path);
    }
    record.loaded = true;
    return record;
}

void load_naif_lsk(const std::string& path) {
    LskRecord record = parse_naif_lsk(path);
    std::lock_guard<std::mutex> lock(g_lsk_mutex);
    g_lsk_record = std::move(record);
}

double jd_utc_to_et_seconds_past_j2000(double jd_utc) {
    std::lock_guard<std::mutex> lock(g_lsk_mutex);
    return record_jd_utc_to_et_seconds_past_j2000(g_lsk_record, jd_utc);
}

double record_jd_utc_to_et_seconds_past_j2000(const LskRecord& r, double jd_utc) {
    if (!r.loaded) {
        throw std::runtime_error("Native NAIF LSK is not loaded");
    }
    if (jd_utc < r.delta_at.front().first) {
        throw std::runtime_error("Native NAIF LSK time admission does not support pre-1972 UTC epochs");
    }
    // The last row at or before the date wins (rows are kept in file order).
    double delta_at = r.delta_at.front().second;
    for (const auto& [row_jd, row_delta_at] : r.delta_at) {
        if (row_jd > jd_utc) {
            break;
        }
        delta_at = row_delta_at;
    }
    const double utc_seconds = (jd_utc - kJ2000JulianDate) * kSecondsPerDay;
    const double offset = r.delta_t_a + delta_at;
    // ET appears on both sides of ET = UTC + offset + K sin E(ET); six fixed-point
    // passes settle it far below a nanosecond.
    double t = utc_seconds + offset;
    for (int pass = 0; pass < 6; ++pass) {
        const double m = r.m0 + r.m1 * t;
        const double e = m + r.eb * std::sin(m);
        t = utc_seconds + offset + r.k * std::sin(e);
    }
    return t;
}

double tdb_from_tt(double jd_tt) {
    if (!std::isfinite(jd_tt)) {
        throw std::invalid_argument("TT evaluator epoch must be finite");
    }
    double tdb = jd_tt;
    double previous_term = std::numeric_limits<double>::quiet_NaN();
    double previous_input = std::numeric_limits<double>::quiet_NaN();
    for (int pass = 0; pass < 8; ++pass) {
        const double input = tdb;
        const double m = kLskDefaultM0Rad + kLskDefaultM1RadPerSecond * (input - kJ2000JulianDate) * kSecondsPerDay;
        const double g = std::remainder(m, kTwoPi);
        const double a = kLskDefaultKSeconds * std::sin(g + kLskDefaultEb * std::sin(g));
        tdb = jd_tt + a / kSecondsPerDay;
        if (std::isfinite(previous_term) && std::fabs(a - previous_term) <= 1e-15) {
            return tdb;
        }
        // When jd_tt + a / 86400 falls within a rounding of the midpoint between
        // two doubles, the iterate can alternate between those two neighbours
        // for ever, their periodic terms differing by more than 1e-15 s (from
        // about 3e-13 s near J2000). Both resolve the fixed point to one unit in
        // the last place; the cycle is the end of the iteration, not a failure.
        if (tdb == previous_input) {
            return tdb;
        }
        previous_term = a;
        previous_input = input;
    }
    throw std::runtime_error("NAIF LSK TT-to-TDB fixed-point iteration did not converge");
}

}  // namespace ulvex::native
