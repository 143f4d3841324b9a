// Instances that cannot be allocated. pybind11 makes every instance through the
// class's tp_alloc and uses the result unchecked, so running out of memory while
// a record is converted to Python would dereference a null pointer. After this
// every bound class allocates through a tp_alloc that raises the interpreter's
// MemoryError as a C++ exception (which the binding layer passes on), and its
// tp_new, which the interpreter calls from C, turns that exception back into a
// null result with MemoryError set, so no C++ exception unwinds through the
// interpreter's own frames.
#pragma once

#include <pybind11/pybind11.h>

namespace ulvex::native {

// Hooks every class registered on m; called once, after the last registration.
void raise_memory_error_on_failed_instance_allocation(pybind11::module_& m);

}  // namespace ulvex::native
