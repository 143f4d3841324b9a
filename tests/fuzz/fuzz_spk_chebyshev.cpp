// The SPK type 2 / 3 Chebyshev reader on arbitrary file bytes, addressed by the
// catalogue's summaries when the bytes parse as a DAF file and by the start and
// end words of the input's last nine bytes; each payload read is validated and
// evaluated.
#include <cstddef>
#include <cstdint>

#include "spk_drive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ulvex::fuzz::run_spk_input(data, size, ulvex::fuzz::Readers::Chebyshev);
}
