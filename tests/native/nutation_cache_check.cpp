// Checks of the per-epoch nutation cache and of series publication under threads,
// driven by tests/test_nutation_cache.py (built against src/time/nutation.cpp).
// Prints one line per failed check and exits 1 if any failed.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "time/nutation.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

// 1" cos(Omega) + amplitude-scaled terms on l and 2F - 2D + 2 Omega.
std::shared_ptr<const NutationSeries> series(double scale) {
    // Only the first argument_count multipliers are filled from m, so the terms on a single
    // argument also exercise counts shorter than five.
    auto term = [](double s, double c, std::vector<int> m) {
        NutationTerm t;
        t.sin_amplitude = s;
        t.cos_amplitude = c;
        t.argument_count = m.size();
        for (std::size_t k = 0; k < m.size(); ++k)
            t.multipliers[k] = m[k];
        return t;
    };
    std::vector<NutationTerm> lon = {term(0.0, 1e6 * scale, {0, 0, 0, 0, 1}), term(7e4 * scale, 0.0, {1}),
                                     term(-1.3e6 * scale, 10.0, {0, 0, 2, -2, 2})};
    // The 2e3 term does not follow scale, and neither do the small cosine amplitudes, so series of
    // different scale are not exact multiples of each other; the checks only need them to differ.
    std::vector<NutationTerm> obl = {term(1e6 * scale, 5.0, {0, 0, 0, 0, 1}), term(2e3, 0.0, {1})};
    return std::make_shared<const NutationSeries>(lon, obl, 2, 1);
}

// Has to run before the other checks: they register a series for the whole process, and nothing
// here takes a registration back.
void unregistered() {
    NutationEpochCache cache;
    bool threw = false;
    try {
        cache.nutation_at(2451545.0);
    } catch (const std::runtime_error& e) {
        threw = std::string(e.what()) == "Native IERS 2000_R06 nutation tables are not registered";
    }
    check(threw, "nutation_at before registration raises the not-registered message");
    check(cache.size() == 0, "a failed evaluation caches nothing");
    check(!nutation_series_registered(), "nothing registered at start");
}

void keys() {
    register_nutation_series(series(1.0));
    NutationEpochCache cache;
    const double jd = 2460000.5;
    const NutationAngles first = cache.nutation_at(jd);
    const NutationAngles second = cache.nutation_at(jd);
    check(same(first, second), "same epoch gives identical pairs");
    check(same(first, nutation_2000a_radians(jd)), "cached pair equals the direct evaluation");
    check(cache.size() == 1, "an epoch is counted once");
    // The next double above jd, about 4.7e-10 day or 40 microseconds later. A second entry shows
    // that the key is the exact double, with no rounding or tolerance.
    const double next = std::nextafter(jd, 1e300);
    cache.nutation_at(next);
    check(cache.size() == 2, "epochs one bit apart are distinct keys");
    const double nan = std::nan("");
    // NaN is unequal even to itself, so a stored NaN key could not be found again by equality, and
    // each such call might add an entry. The size must stay at 2.
    const NutationAngles at_nan = cache.nutation_at(nan);
    check(std::isnan(at_nan.dpsi_rad) && std::isnan(at_nan.deps_rad), "NaN epoch gives NaN");
    check(cache.size() == 2, "NaN epochs are not stored");

    // Entries keep the series they were computed with.
    register_nutation_series(series(2.0));
    // The cache still answers with the pair from scale 1.0 while the direct evaluation below
    // already uses 2.0. A caller that wants the new series at an epoch already seen therefore
    // needs a new cache.
    check(same(cache.nutation_at(jd), first), "entries survive a new registration");
    check(!same(nutation_2000a_radians(jd), first), "the new registration is in force");
}

void concurrent_cache() {
    register_nutation_series(series(1.0));
    NutationEpochCache cache;
    constexpr int kThreads = 8;
    constexpr int kEpochs = 300;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                for (int e = 0; e < kEpochs; ++e) {
                    // Each thread covers the same 300 epochs in every round but starts 37 further
                    // on than the one before: thread 0 at index 0, thread 1 at 37, thread 7 at
                    // 259. The first round mixes misses and hits, and the later ones should find
                    // every epoch stored.
                    const double jd = 2451545.0 + 11.25 * ((e + 37 * i) % kEpochs);
                    if (!same(cache.nutation_at(jd), nutation_2000a_radians(jd)))
                        ++mismatches;
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    check(mismatches.load() == 0, "concurrent lookups return the direct evaluation");
    // Several threads may miss the same epoch together, yet the size must come to 300 and not
    // count any of them twice.
    check(cache.size() == kEpochs, "concurrent misses of one epoch insert it once");
}

void concurrent_publication() {
    const auto a = series(1.0);
    const auto b = series(3.0);
    const double jd = 2455555.5;
    // The two permitted answers are computed from the series objects directly, before any reader
    // starts, so they do not depend on what is registered.
    const NutationAngles va = a->evaluate(jd);
    const NutationAngles vb = b->evaluate(jd);
    // Done before the readers start, so that their first reads match va without relying on what
    // the earlier checks left registered.
    register_nutation_series(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const NutationAngles v = nutation_2000a_radians(jd);
                if (!same(v, va) && !same(v, vb))
                    ++torn;
            }
        });
    }
    // Even rounds build a new series with the values of b, and the caller keeps no reference to
    // it. When the next round replaces it, a reader may still be evaluating it, so this also tests
    // that a series lives as long as its readers need it.
    for (int i = 0; i < 2000; ++i)
        register_nutation_series(i % 2 ? a : series(3.0));
    // Must come before the joins, because the readers loop until they see it.
    stop.store(true);
    for (auto& t : readers)
        t.join();
    check(torn.load() == 0, "readers see the old or the new series, whole");
}

}  // namespace

int main() {
    unregistered();
    keys();
    concurrent_cache();
    concurrent_publication();
    if (failures == 0)
        std::printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
