// Shared pieces of the fuzz targets: a bounded allocation budget per input, a
// read-only seekable stream over the input bytes, and little helpers to take
// integers out of the input.
//
// Include in exactly one translation unit per target: it replaces the global
// operator new and delete. Every allocation made while an input runs counts
// against a budget of kBudgetFactor x input size + kBudgetSlack bytes of live
// memory; crossing it aborts with a message, so a file that makes a parser
// allocate far more than its own size is a finding even when the machine could
// have served it.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <streambuf>

namespace ulvex::fuzz {

inline constexpr std::size_t kBudgetFactor = 64;
inline constexpr std::size_t kBudgetSlack = std::size_t{1} << 20;

inline std::atomic<std::size_t> g_live_bytes{0};
inline std::atomic<std::size_t> g_baseline{0};
inline std::atomic<std::size_t> g_limit{0};
inline std::atomic<bool> g_budget_armed{false};

inline void* counted(void* p) {
    if (p == nullptr) {
        return nullptr;
    }
    const std::size_t bytes = malloc_usable_size(p);
    const std::size_t live = g_live_bytes.fetch_add(bytes) + bytes;
    if (g_budget_armed.load(std::memory_order_relaxed)) {
        const std::size_t base = g_baseline.load(std::memory_order_relaxed);
        const std::size_t limit = g_limit.load(std::memory_order_relaxed);
        if (live > base && live - base > limit) {
            std::fprintf(stderr,
                         "==fuzz== memory budget exceeded: %zu live bytes above the input's start, limit %zu "
                         "(%zu x input + %zu)\n",
                         live - base, limit, kBudgetFactor, kBudgetSlack);
            std::abort();
        }
    }
    return p;
}

inline void uncounted(void* p) {
    if (p != nullptr) {
        g_live_bytes.fetch_sub(malloc_usable_size(p));
        std::free(p);
    }
}

inline void* allocate(std::size_t n, std::size_t align, bool nothrow) {
    // Refuse before asking the allocator, so an oversized request is reported
    // as the budget failure it is rather than as whatever malloc makes of it.
    if (g_budget_armed.load(std::memory_order_relaxed) && n > g_limit.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "==fuzz== memory budget exceeded: single request of %zu bytes, limit %zu\n", n,
                     g_limit.load());
        std::abort();
    }
    if (n == 0) {
        n = 1;
    }
    void* p = nullptr;
    if (align <= alignof(std::max_align_t)) {
        p = std::malloc(n);
    } else if (posix_memalign(&p, align, n) != 0) {
        p = nullptr;
    }
    if (p == nullptr && !nothrow) {
        throw std::bad_alloc();
    }
    return counted(p);
}

// Arms the budget for the lifetime of one input.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t input_size) {
        g_baseline.store(g_live_bytes.load());
        g_limit.store(kBudgetFactor * input_size + kBudgetSlack);
        g_budget_armed.store(true);
    }
    ~MemoryBudget() { g_budget_armed.store(false); }
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;
};

// A read-only stream buffer over the input bytes (no copy), seekable like a file.
class InputBuffer : public std::streambuf {
public:
    InputBuffer(const std::uint8_t* data, std::size_t size) {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) {
            return pos_type(off_type(-1));
        }
        off_type base = 0;
        if (dir == std::ios_base::cur) {
            base = gptr() - eback();
        } else if (dir == std::ios_base::end) {
            base = egptr() - eback();
        }
        return seekpos(pos_type(base + off), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        const off_type target = off_type(pos);
        if (!(which & std::ios_base::in) || target < 0 || target > egptr() - eback()) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + target, egptr());
        return pos;
    }
};

// Reads a little-endian integer of sizeof(T) bytes at data[offset], 0 past the end.
template <typename T>
T load_le(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    T value{};
    if (offset <= size && sizeof(T) <= size - offset) {
        std::memcpy(&value, data + offset, sizeof(T));
    }
    return value;
}

}  // namespace ulvex::fuzz

// Global replacements of every allocation and deallocation form.
void* operator new(std::size_t n) { return ulvex::fuzz::allocate(n, 0, false); }
void* operator new[](std::size_t n) { return ulvex::fuzz::allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return ulvex::fuzz::allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return ulvex::fuzz::allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) {
    return ulvex::fuzz::allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return ulvex::fuzz::allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return ulvex::fuzz::allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return ulvex::fuzz::allocate(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete[](void* p) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ulvex::fuzz::uncounted(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ulvex::fuzz::uncounted(p); }
