// Instances whose constructor never ran. `X.__new__(X)` (and a NEWOBJ pickle
// without a state) gives an instance with no C++ value; pybind11 would hand the
// first method or function that takes it fresh, uninitialised storage of the
// class's size. After this guard every such use raises TypeError
// "<class> instance is uninitialized: neither __init__ nor __setstate__ ran";
// __init__ and __setstate__ themselves still construct the value in place.
#pragma once

#include <pybind11/pybind11.h>

namespace ulvex::native {

// Guards every class registered on m; called once, after the last registration.
void refuse_unconstructed_instances(pybind11::module_& m);

}  // namespace ulvex::native
