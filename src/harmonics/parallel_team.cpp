#include "harmonics/parallel_team.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <omp.h>

namespace ulvex::native {
namespace {

// Set in a child of fork(): OpenMP is not used again in that process.
std::atomic<bool> g_forked_child{false};

void mark_forked_child() { g_forked_child.store(true, std::memory_order_relaxed); }

const bool g_fork_handler_registered = [] { return pthread_atfork(nullptr, nullptr, &mark_forked_child) == 0; }();

// Team threads libgomp already keeps for regions started from this thread (its
// pool is per master thread); a team up to this size starts no new thread.
thread_local int t_team_threads_started = 1;

void* idle(void*) { return nullptr; }

// How many threads (the caller included) up to `wanted` the process can run
// now: the extra ones are created with default attributes, as libgomp creates
// its own, and joined at once, so their stacks are free again for the team.
int creatable_threads(int wanted) {
    std::vector<pthread_t> started;
    started.reserve(static_cast<std::size_t>(wanted));
    while (static_cast<int>(started.size()) + 1 < wanted) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &idle, nullptr) != 0) {
            break;
        }
        started.push_back(thread);
    }
    for (const pthread_t thread : started) {
        pthread_join(thread, nullptr);
    }
    return static_cast<int>(started.size()) + 1;
}

}  // namespace

int parallel_team_size(std::uint64_t work_units) {
    if (g_forked_child.load(std::memory_order_relaxed) || !g_fork_handler_registered) {
        return 1;
    }
    const std::uint64_t useful = work_units / kParallelWorkPerThread;
    if (useful < 2) {
        return 1;
    }
    int size = static_cast<int>(std::min<std::uint64_t>(useful, static_cast<std::uint64_t>(omp_get_max_threads())));
    if (size > t_team_threads_started) {
        size = creatable_threads(size);
        t_team_threads_started = std::max(t_team_threads_started, size);
    }
    return size;
}

}  // namespace ulvex::native
