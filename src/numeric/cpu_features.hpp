// Run-time processor feature probe. The build targets baseline x86-64; vector
// kernels compiled for AVX2 are chosen only when the running CPU reports it.
#pragma once

namespace ulvex::native {

// True when the processor supports AVX2; probed once per process.
bool runtime_avx2_available() noexcept;

}  // namespace ulvex::native
