// The DAF catalogue on arbitrary file bytes: file record, summary and name
// record chain; every parsed summary of type 2, 3 or 13 is then read,
// validated and evaluated.
#include <cstddef>
#include <cstdint>

#include "spk_drive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ulvex::fuzz::run_spk_input(data, size, ulvex::fuzz::Readers::Catalog);
}
