// Size of the OpenMP team for one parallel loop: serial below a measured amount
// of work, no more threads than the work can use, one thread in a forked child,
// and never more threads than the process can create.
//
// libgomp ends the process ("Thread creation failed") when it cannot start a
// team thread, for instance under an address-space limit; and a child forked
// after a parent started a team inherits libgomp's pool state without its
// threads, so its first team waits for ever. Both are avoided here rather than
// left to the runtime: the threads a team would need are created (and joined)
// once per calling thread before libgomp is asked for them, and a forked child
// runs its loops on the calling thread.
#pragma once

#include <cstdint>

namespace ulvex::native {

// Work units that repay starting one more thread. Measured on the harmogram
// loop (one unit = one pair difference times one harmonic): about 3-4 ns per
// unit on one thread, against 0.05 ms (idle machine) to 5 ms (a loaded one) for
// waking or starting a team; 2^20 units (3-4 ms) per thread keep that start
// below the work it spreads, and a call of under 2^21 units runs serially.
inline constexpr std::uint64_t kParallelWorkPerThread = std::uint64_t{1} << 20;

// Threads to use for `work_units` of work: 1 (run on the calling thread, no
// OpenMP region) or the team size for `#pragma omp parallel num_threads(n)`,
// capped by omp_get_max_threads() and by the threads that could be created.
int parallel_team_size(std::uint64_t work_units);

}  // namespace ulvex::native
