// The failures a search absorbs where it has a fallback answer (the greatest
// eclipse falling back to the conjunction, contacts to the time of greatest
// eclipse, a Sun-altitude crossing to none).
//
// Absorbed are the failures the library reports while evaluating or refining
// the searched function: an epoch an evaluator refuses (not finite, outside its
// coverage: std::invalid_argument) and a computation that cannot complete (an
// iteration that does not settle, a lost bracket, degenerate geometry:
// std::runtime_error). Everything else is a fault, not an answer, and
// propagates: an allocation failure, any other std::logic_error (a broken
// invariant such as an index out of range), a failing lock (std::system_error),
// an exception from outside the standard hierarchy.
#pragma once

#include <stdexcept>
#include <system_error>

namespace ulvex::native {

// attempt() or, when it fails as described above, fallback().
template <class Attempt, class Fallback>
auto value_or_fallback(Attempt&& attempt, Fallback&& fallback) -> decltype(attempt()) {
    try {
        return attempt();
    } catch (const std::system_error&) {
        throw;
    } catch (const std::invalid_argument&) {
        return fallback();
    } catch (const std::runtime_error&) {
        return fallback();
    }
}

}  // namespace ulvex::native
