// The NAIF leap-second kernel parser on arbitrary text, then UTC -> TDB
// conversions with the parsed record at its first and last rows, around J2000
// and at non-finite dates.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>

#include "fuzz_harness.hpp"
#include "time/leap_seconds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ulvex::fuzz::MemoryBudget budget(size);
    ulvex::fuzz::InputBuffer buffer(data, size);
    std::istream in(&buffer);
    ulvex::native::LskRecord record;
    try {
        record = ulvex::native::parse_naif_lsk(in, "fuzz.tls");
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const std::invalid_argument&) {  // std::stod / std::stoi: unparsable number
        return 0;
    } catch (const std::out_of_range&) {  // std::stod / std::stoi: number out of range
        return 0;
    }
    if (!record.loaded || record.delta_at.empty()) {
        __builtin_trap();  // a parsed kernel always has a table
    }
    const double first = record.delta_at.front().first;
    const double last = record.delta_at.back().first;
    const double epochs[] = {first,
                             last,
                             last + 1.0,
                             first - 1.0,
                             2451545.0,
                             2460000.5,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    volatile double sink = 0.0;
    for (const double jd : epochs) {
        try {
            sink = sink + ulvex::native::record_jd_utc_to_et_seconds_past_j2000(record, jd);
        } catch (const std::runtime_error&) {  // before the first row
        }
    }
    return 0;
}
