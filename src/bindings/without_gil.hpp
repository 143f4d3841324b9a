// The one way a binding releases the interpreter lock: convert every argument
// to plain C++ first, then run the core call through without_gil.
#pragma once

#include <type_traits>

#include <pybind11/pybind11.h>

namespace ulvex::native {

// Runs core() without the interpreter lock and returns its result, retaking the
// lock before the caller sees it. Whatever core reads must be an owned C++ value
// (converted vectors, copied Vec3s) or a native object kept alive by the call's
// own arguments. The result is built in the caller's storage while the lock is
// released, so it must hold no Python object; the caller makes those afterwards.
// An exception thrown by core reaches the caller's handlers with the lock held.
template <class Core>
std::invoke_result_t<Core&> without_gil(Core&& core) {
    pybind11::gil_scoped_release release;
    return core();
}

}  // namespace ulvex::native
