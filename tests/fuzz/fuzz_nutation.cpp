// Nutation table registration on arbitrary rows, then evaluation at a few
// epochs.
//
// Input layout (little-endian): u16 longitude row count L, u16 longitude j=0
// count, u16 obliquity j=0 count, u8 flags (bit 0: the j=0 counts are taken as
// u64 from the next 16 bytes), then rows until the input ends, the first L to
// the longitude series and the rest to the obliquity series. A row is u8 n (the
// row length is n + 2, checked as the binding checks it), u8 row flags, two i32
// amplitudes in units of 0.01 microarcsecond, then n multipliers as i8; row
// flag bit 0 replaces the amplitudes with two raw doubles that follow, bit 1
// reads the multipliers as i32. Multipliers past 14 are read and dropped, as
// the row would have been refused anyway.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fuzz_harness.hpp"
#include "time/nutation.hpp"

namespace {

using ulvex::fuzz::load_le;
using ulvex::native::NutationTerm;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool has(std::size_t n) const { return at <= size && n <= size - at; }
    template <typename T>
    T take() {
        const T value = load_le<T>(data, size, at);
        at += sizeof(T);
        return value;
    }
};

// One row, or false when the input ends inside it or the row length is refused.
bool read_row(Reader& r, NutationTerm& term, bool& refused) {
    if (!r.has(10)) {
        return false;
    }
    const std::uint8_t n = r.take<std::uint8_t>();
    const std::uint8_t flags = r.take<std::uint8_t>();
    term.sin_amplitude = r.take<std::int32_t>() / 100.0;
    term.cos_amplitude = r.take<std::int32_t>() / 100.0;
    if (flags & 1) {
        if (!r.has(16)) {
            return false;
        }
        term.sin_amplitude = r.take<double>();
        term.cos_amplitude = r.take<double>();
    }
    const std::size_t width = (flags & 2) ? 4 : 1;
    if (!r.has(width * n)) {
        return false;
    }
    try {
        ulvex::native::check_nutation_row_length(std::size_t{n} + 2);
    } catch (const std::runtime_error&) {
        refused = true;
        return false;
    }
    term.argument_count = n;
    for (std::size_t k = 0; k < n; ++k) {
        term.multipliers[k] = (flags & 2) ? r.take<std::int32_t>() : r.take<std::int8_t>();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ulvex::fuzz::MemoryBudget budget(size);
    Reader r{data, size};
    if (!r.has(7)) {
        return 0;
    }
    const std::size_t longitude_rows = r.take<std::uint16_t>();
    std::uint64_t longitude_j0 = r.take<std::uint16_t>();
    std::uint64_t obliquity_j0 = r.take<std::uint16_t>();
    if (r.take<std::uint8_t>() & 1) {
        if (!r.has(16)) {
            return 0;
        }
        longitude_j0 = r.take<std::uint64_t>();
        obliquity_j0 = r.take<std::uint64_t>();
    }
    std::vector<NutationTerm> longitude;
    std::vector<NutationTerm> obliquity;
    NutationTerm term;
    bool refused = false;
    while (read_row(r, term, refused)) {
        (longitude.size() < longitude_rows ? longitude : obliquity).push_back(term);
        term = NutationTerm{};
    }
    if (refused) {
        return 0;
    }
    std::shared_ptr<const ulvex::native::NutationSeries> series;
    try {
        series = std::make_shared<const ulvex::native::NutationSeries>(std::move(longitude), std::move(obliquity),
                                                                       longitude_j0, obliquity_j0);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    ulvex::native::register_nutation_series(series);
    const double epochs[] = {2451545.0,
                             2415020.5,
                             2488069.5,
                             2451545.0 + 3.6525e7,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    ulvex::native::NutationEpochCache cache;
    volatile double sink = 0.0;
    for (const double jd : epochs) {
        const ulvex::native::NutationAngles direct = ulvex::native::nutation_2000a_radians(jd);
        const ulvex::native::NutationAngles cached = cache.nutation_at(jd);
        sink = sink + direct.dpsi_rad + cached.deps_rad;
    }
    // Drop the series so the next input starts with the memory it found.
    ulvex::native::register_nutation_series(nullptr);
    return 0;
}
