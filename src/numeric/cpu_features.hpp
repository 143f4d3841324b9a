// Run-time processor feature probe. The build targets baseline x86-64; vector
// kernels compiled for AVX2 are chosen only when the running CPU reports it.
#pragma once

namespace ulvex::native {

// True when the processor supports AVX2; probed once per process.
bool runtime_avx2_available() noexcept;

// True when the processor also supports AVX-512F and AVX-512VL (with the
// operating system's support for their registers): AVX2 kernels compiled for it
// keep the same operations and gain 32 vector registers. Probed once per process.
bool runtime_avx512vl_available() noexcept;

}  // namespace ulvex::native
