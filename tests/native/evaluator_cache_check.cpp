// The one-entry result cache of IEvaluator, observed through an evaluator that
// counts its computations (not reachable from Python, where evaluators cannot be
// implemented). Exit status 0 when every check holds; built and run, plain and
// under ThreadSanitizer, by tests/test_evaluator_cache_native.py.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "evaluators/composite_evaluators.hpp"
#include "evaluators/evaluator.hpp"
#include "evaluators/tt_to_tdb_evaluator.hpp"
#include "time/leap_seconds.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

// State (t, 2t, 3t, -t, 0, 1); throws at the epoch it is told to refuse.
class CountingEvaluator : public IEvaluator {
public:
    // The default refused epoch is NaN, which compares unequal to every double, so an evaluator
    // built without an argument refuses nothing.
    explicit CountingEvaluator(double refused = std::numeric_limits<double>::quiet_NaN()) : refused_(refused) {}
    int computations() const { return count_.load(); }

protected:
    // Runs only when the cache has no entry for the epoch, which is what makes the count a measure
    // of cache misses. The count goes up before the refusal test, so a computation that throws is
    // counted too; failure_leaves_the_cache relies on that.
    StateVector compute_state(double t) const override {
        ++count_;
        if (t == refused_) {
            throw std::invalid_argument("refused epoch");
        }
        return StateVector{{t, 2 * t, 3 * t, -t, 0.0, 1.0}};
    }

private:
    double refused_;
    // Mutable because compute_state is const, and atomic because threads_share_one_composite
    // reaches it from eight threads at once.
    mutable std::atomic<int> count_{0};
};

// The epochs asked for are 5, 5, 6, 5. The second 5 is a hit, so the count is 1; 6 then takes the
// only entry, and the last 5 has to compute again, which makes 3. A cache with two entries would
// stop at 2.
void same_epoch_computes_once() {
    CountingEvaluator ev;
    ev.evaluate(5.0);
    ev.evaluate(5.0);
    check(ev.computations() == 1, "two evaluations at one epoch compute once");
    ev.evaluate(6.0);
    ev.evaluate(5.0);
    check(ev.computations() == 3, "a new epoch and back computes again (one entry)");
}

void first_evaluation_always_computes() {
    // Each epoch gets a fresh evaluator, so the cache is still empty. If the empty state were
    // encoded as an ordinary epoch such as 0.0 or -1.0, asking for that epoch would count as a hit
    // and leave the count at 0.
    for (double t : {0.0, -0.0, 1.0e300, -1.0}) {
        CountingEvaluator ev;
        ev.evaluate(t);
        check(ev.computations() == 1, "the first evaluation computes, whatever the epoch");
    }
}

void non_finite_epoch_is_refused_before_the_cache() {
    CountingEvaluator ev;
    const double inf = std::numeric_limits<double>::infinity();
    for (double t : {std::nan(""), inf, -inf}) {
        bool thrown = false;
        try {
            ev.evaluate(t);
        } catch (const std::invalid_argument& e) {
            // The flag needs the exact message, so an invalid_argument raised for another reason
            // still fails the check.
            thrown = std::string(e.what()) == "native evaluator epoch must be finite";
        }
        check(thrown, "non-finite epoch raises the finiteness message");
    }
    check(ev.computations() == 0, "non-finite epochs compute nothing");
}

void failure_leaves_the_cache() {
    CountingEvaluator ev(2.0);
    ev.evaluate(1.0);
    try {
        ev.evaluate(2.0);
    } catch (const std::invalid_argument&) {
    }
    // Epoch 1.0 computes (1) and 2.0 counts before it throws (2). This call must then be a hit; a
    // count of 3 would mean that the failure had evicted or overwritten the entry for 1.0.
    ev.evaluate(1.0);
    check(ev.computations() == 2, "a failed computation leaves the cached entry in place");
}

void batch_uses_the_cache_and_aborts() {
    CountingEvaluator ev;
    const double epochs[] = {1.0, 1.0, 2.0, 2.0, 1.0};
    StateVector out[5];
    ev.evaluate_batch(epochs, 5, out);
    // Of the epochs 1, 1, 2, 2, 1 the first, third and fifth compute: the repeats are hits, and
    // the final 1 finds the entry already replaced by 2.
    check(ev.computations() == 3, "the batch evaluates through the cache");
    // The last epoch is 1.0 and component 1 is 2t, hence 2.0.
    check(out[4][1] == 2.0, "batch results in order");
    // The valid 3.0 comes first, so the batch has begun its work when it meets the NaN. What out
    // holds after the exception is not checked.
    const double bad[] = {3.0, std::nan("")};
    bool thrown = false;
    try {
        ev.evaluate_batch(bad, 2, out);
    } catch (const std::invalid_argument&) {
        thrown = true;
    }
    check(thrown, "a non-finite epoch aborts the batch");
}

void shared_operand_computes_once_per_epoch() {
    auto a = std::make_shared<CountingEvaluator>();
    const RelativeEvaluator self_relative(a, a);
    const StateVector zero = self_relative.evaluate(4.0);
    check(a->computations() == 1, "RelativeEvaluator(a, a) evaluates a once per epoch");
    check(zero[0] == 0.0 && zero[5] == 0.0, "RelativeEvaluator(a, a) is zero");

    auto b = std::make_shared<CountingEvaluator>();
    const SumEvaluator sum(a, b);
    const NegateEvaluator negate(a);
    const RelativeEvaluator nested(std::make_shared<SumEvaluator>(a, b), std::make_shared<NegateEvaluator>(a));
    sum.evaluate(7.0);
    negate.evaluate(7.0);
    nested.evaluate(7.0);
    // The count of a includes the earlier epoch 4.0, so 2 means a single computation at 7.0,
    // although sum, negate and both operands of nested ask for it. b is asked at 7.0 only, hence
    // 1.
    check(a->computations() == 2 && b->computations() == 1,
          "composites sharing operands compute each operand once per epoch");
}

void tt_to_tdb_goes_through_the_raw_cache() {
    auto raw = std::make_shared<CountingEvaluator>();
    const TtToTdbEvaluator tt(raw);
    const StateVector s = tt.evaluate(2451545.0);
    // Asks the raw evaluator directly for the date the wrapper should have used. Had the wrapper
    // used any other double, this call would miss and bring the count to 2.
    raw->evaluate(tdb_from_tt(2451545.0));
    check(raw->computations() == 1, "TtToTdbEvaluator evaluates its raw evaluator at the TDB date, cached");
    check(s[0] == tdb_from_tt(2451545.0), "TtToTdbEvaluator returns the raw state unchanged");
}

void threads_share_one_composite() {
    auto a = std::make_shared<CountingEvaluator>();
    auto b = std::make_shared<CountingEvaluator>();
    const RelativeEvaluator relative(a, b);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < 20000; ++i) {
                // 7 and 13 have no common factor, so each thread runs through all 13 epochs,
                // starting from its own k: thread 0 asks for 0, 7, 1, 8 and thread 1 for 1, 8, 2,
                // 9. The threads therefore keep replacing each other's entry. The epochs are small
                // integers, so 2 * t is exact.
                const double t = static_cast<double>((i * 7 + k) % 13);
                const StateVector s = relative.evaluate(t);
                if (s[0] != 0.0 || s[5] != 0.0) {
                    ++wrong;
                }
                // Competes with the composite for the same entry of a. A state that belongs to
                // another thread's epoch shows up as a component 1 that is not 2 * t.
                const StateVector direct = a->evaluate(t);
                if (direct[1] != 2 * t) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    check(wrong.load() == 0, "concurrent evaluations of one composite return the right states");
}

}  // namespace

int main() {
    same_epoch_computes_once();
    first_evaluation_always_computes();
    non_finite_epoch_is_refused_before_the_cache();
    failure_leaves_the_cache();
    batch_uses_the_cache_and_aborts();
    shared_operand_computes_once_per_epoch();
    tt_to_tdb_goes_through_the_raw_cache();
    threads_share_one_composite();
    if (failures == 0) {
        std::printf("evaluator cache: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
