// The library's shared state under real threads with no interpreter lock, built
// with ThreadSanitizer by tests/test_concurrency.py: what Python threads cannot
// race (the leap-second record is reached from Python only with the lock held)
// or cannot see (a data race that happens to give the right values).
//
// The test writes the kernels into the directory named by ULVEX_CHECK_DIR:
// first.tls and second.tls (two leap-second kernels giving different answers)
// and handle.bsp (an SPK file of type 2 and type 13 segments). Prints one line
// per failed check; exit status 1 if any failed.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "evaluators/kernel_handle.hpp"
#include "time/leap_seconds.hpp"
#include "time/nutation.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

// Compares with exact equality, so a result that differs only in the last digit counts as
// different. A NaN component never equals itself and so also fails.
bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Builds a two-term series whose cosine amplitudes grow with scale, so series(1.0) and series(2.0)
// give different angles and a check can tell which one was used.
std::shared_ptr<const NutationSeries> series(double scale) {
    NutationTerm omega;
    omega.cos_amplitude = 1e6 * scale;
    omega.argument_count = 5;
    omega.multipliers[4] = 1;
    // The copy keeps the scaled cosine amplitude, so the second list depends on scale too.
    // Assigning {1} to the multipliers also clears the entry at index 4 taken from omega.
    NutationTerm l = omega;
    l.sin_amplitude = 7e4;
    l.multipliers = {1};
    l.argument_count = 1;
    return std::make_shared<const NutationSeries>(std::vector<NutationTerm>{omega, l}, std::vector<NutationTerm>{l}, 1,
                                                  1);
}

// True only for a runtime_error with exactly this message. A normal return or another message
// gives false, and an exception of another type leaves the function.
bool throws_not_registered() {
    try {
        nutation_2000a_radians(2451545.0);
    } catch (const std::runtime_error& e) {
        return std::string(e.what()) == "Native IERS 2000_R06 nutation tables are not registered";
    }
    return false;
}

// A scope keeps the series it first used, whatever is registered meanwhile, on
// its own thread only; nested scopes defer to the outermost.
void nutation_scopes() {
    const double jd = 2455000.5;
    const auto a = series(1.0);
    const auto b = series(2.0);
    {
        // Opened while no series is registered, so the first lookup has to fail. That failure must
        // not settle the scope: the next lookup, after a is registered, has to find a.
        NutationSeriesScope scope;
        check(throws_not_registered(), "a scope before any registration raises the not-registered error");
        register_nutation_series(a);
        check(same(nutation_2000a_radians(jd), a->evaluate(jd)), "the scope takes the series once there is one");
        register_nutation_series(b);
        check(same(nutation_2000a_radians(jd), a->evaluate(jd)), "the scope keeps its series after a new one");
        // The cache is new and the epoch is one day off the earlier ones, so the lookup cannot be
        // answered from a stored value and has to evaluate a series.
        NutationEpochCache cache;
        check(same(cache.nutation_at(jd + 1.0), a->evaluate(jd + 1.0)), "cache misses inside the scope use it too");
        {
            NutationSeriesScope inner;
            check(same(nutation_2000a_radians(jd), a->evaluate(jd)), "a nested scope defers to the outer one");
        }
        check(same(nutation_2000a_radians(jd), a->evaluate(jd)), "the outer scope survives the nested one");
        NutationAngles elsewhere;
        // Joined at once, so elsewhere is fully written before it is compared. The scope is still
        // open on this thread, yet the new thread must get b.
        std::thread([&] { elsewhere = nutation_2000a_radians(jd); }).join();
        check(same(elsewhere, b->evaluate(jd)), "another thread sees the registered series");
    }
    check(same(nutation_2000a_radians(jd), b->evaluate(jd)), "after the scope the registered series is used");
}

// Threads converting while another replaces the record (and fails to, on a
// missing file): every answer is the first kernel's or the second's.
void leap_second_record(const std::string& dir) {
    const std::string first = dir + "/first.tls";
    const std::string second = dir + "/second.tls";
    std::vector<double> epochs;
    for (int k = 0; k < 64; ++k) {
        // 64 epochs spaced 451.37 days apart, from 2441317.5 (k = 0) to 2469753.81 (k = 63).
        epochs.push_back(2441317.5 + 451.37 * k);
    }
    std::vector<double> answer_first;
    std::vector<double> answer_second;
    // Both answer lists are taken before any thread starts. Each load replaces the record, so the
    // first list must be complete before the second kernel is loaded.
    load_naif_lsk(first);
    for (double jd : epochs)
        answer_first.push_back(jd_utc_to_et_seconds_past_j2000(jd));
    load_naif_lsk(second);
    for (double jd : epochs)
        answer_second.push_back(jd_utc_to_et_seconds_past_j2000(jd));
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        check(answer_first[i] != answer_second[i], "the two kernels differ at every epoch");
    }
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> converters;
    for (int t = 0; t < 3; ++t) {
        converters.emplace_back([&, t] {
            std::size_t i = static_cast<std::size_t>(t);
            while (!stop.load()) {
                // 7 and 64 share no factor, so each thread passes through all 64 epochs before
                // repeating one. Thread 0 starts at index 7, thread 1 at 8, thread 2 at 9.
                i = (i + 7) % epochs.size();
                const double got = jd_utc_to_et_seconds_past_j2000(epochs[i]);
                // Exact comparison is intended: the same record and epoch must reproduce the same
                // double, so any other value means the conversion used neither record as a whole.
                if (got != answer_first[i] && got != answer_second[i])
                    ++mixed;
            }
        });
    }
    for (int k = 0; k < 300; ++k) {
        // Even k loads the second kernel and odd k the first, so after k = 299 the first one stays
        // loaded.
        load_naif_lsk(k % 2 ? first : second);
        try {
            load_naif_lsk(dir + "/absent.tls");
        } catch (const std::runtime_error&) {
        }
    }
    // The converters run until this flag is set, and they hold references to the local vectors, so
    // they must be stopped and joined before the function returns.
    stop.store(true);
    for (auto& t : converters)
        t.join();
    check(mixed.load() == 0, "conversions see one whole kernel or the other");
}

// Threads looking up, loading and evaluating segments of one handle while two
// others close it: right positions or the closed error, never both orders mixed.
void handle_closed_midway(const std::string& dir, std::uint64_t cache_limit) {
    const std::string path = dir + "/handle.bsp";
    // One lookup with the position it must give, computed on a single thread before the concurrent
    // part begins.
    struct Request {
        SegmentKey key;
        double jd;
        Vec3 expected;
    };
    std::vector<Request> requests;
    {
        const auto reference = open_spk_kernel(path, cache_limit);
        std::mt19937 rng(5);
        for (const DafSegmentSummary& s : reference->catalog().summaries) {
            // Seconds past J2000 become a Julian date: 43200 s gives 2451545.5. The random
            // fraction below then places each epoch within the segment's own span.
            const double lo = s.start_et / 86400.0 + 2451545.0;
            const double hi = s.end_et / 86400.0 + 2451545.0;
            for (int k = 0; k < 8; ++k) {
                const double jd = lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
                const SegmentKey key{s.start_i, s.end_i, s.data_type};
                requests.push_back(
                    {key, jd, reference->load_cached_segment(key.start_i, key.end_i, key.data_type)->position(jd)});
            }
        }
    }
    const auto handle = open_spk_kernel(path, cache_limit);
    std::vector<std::shared_ptr<SpkSegmentEvaluator>> held;
    // held[i] belongs to requests[i]. The shared pointers keep these evaluators alive
    // independently of the handle's cache, so they can still be used after the handle is closed.
    for (const Request& r : requests) {
        held.push_back(handle->load_cached_segment(r.key.start_i, r.key.end_i, r.key.data_type));
    }
    std::atomic<int> successes{0};
    std::atomic<int> wrong{0};
    std::atomic<int> after_close{0};
    std::atomic<int> other_errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            bool closed_seen = false;
            int closed_count = 0;
            for (std::size_t n = 0; n < 200000 && closed_count < 50; ++n) {
                // The offset of 101 per thread and the step of 13 spread the threads over
                // different segments. The modulo needs at least one request, so the kernel must
                // contain a segment.
                const Request& r = requests[(n * 13 + static_cast<std::size_t>(t) * 101) % requests.size()];
                try {
                    const Vec3 got =
                        handle->load_cached_segment(r.key.start_i, r.key.end_i, r.key.data_type)->position(r.jd);
                    // closed_seen belongs to this thread, so a success here comes after a closed
                    // error the same thread has already received, which means the handle was
                    // usable again after closing.
                    if (closed_seen)
                        ++after_close;
                    if (!same(got, r.expected))
                        ++wrong;
                    ++successes;
                    // Reads the cache size now and then while other threads load and close, so
                    // that this access is exercised concurrently as well.
                    if (t == 0 && n % 50 == 0)
                        handle->segment_cache_size();
                } catch (const std::runtime_error& e) {
                    if (std::string(e.what()) == "native SPK kernel handle is closed") {
                        closed_seen = true;
                        ++closed_count;
                    } else {
                        ++other_errors;
                    }
                }
            }
        });
    }
    // Evaluates the held segments without going through the handle, before, during and after the
    // close. No exception is expected here, and one would end the process.
    threads.emplace_back([&] {
        for (int round = 0; round < 20000; ++round) {
            const std::size_t i = static_cast<std::size_t>(round) % requests.size();
            if (!same(held[i]->position(requests[i].jd), requests[i].expected))
                ++wrong;
        }
    });
    for (int c = 0; c < 2; ++c) {
        threads.emplace_back([&] {
            // Waits for 300 successful lookups so that the close falls amid running work. Both
            // threads wait for the same count, so their close calls can overlap.
            while (successes.load() < 300)
                std::this_thread::yield();
            handle->close();
        });
    }
    for (auto& t : threads)
        t.join();
    check(wrong.load() == 0, "every position returned is the single-threaded one");
    check(after_close.load() == 0, "no lookup succeeds after the closed error was seen");
    check(other_errors.load() == 0, "the only error is the closed-handle one");
    // Asking a closed handle for its cache size must still work and give zero.
    check(handle->segment_cache_size() == 0, "the closed handle caches nothing");
}

}  // namespace

int main() {
    const char* dir = std::getenv("ULVEX_CHECK_DIR");
    if (dir == nullptr) {
        std::printf("FAILED: ULVEX_CHECK_DIR is not set\n");
        return 1;
    }
    // Has to come before anything registers a nutation series, because its first check expects
    // none.
    nutation_scopes();
    leap_second_record(dir);
    // The same scenario runs with two cache limits, 0 and 2, each on newly opened handles.
    handle_closed_midway(dir, 0);
    handle_closed_midway(dir, 2);
    if (failures.load() == 0)
        std::printf("all checks passed\n");
    return failures.load() == 0 ? 0 : 1;
}
