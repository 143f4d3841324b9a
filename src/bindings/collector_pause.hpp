// Keeps Python's cyclic garbage collector from running while a large result of
// fresh lists and tuples is built: every new container counts towards a
// collection, and the collections would traverse the caller's (large, live)
// arguments again and again. Nothing built under a pause can form a cycle; the
// collector's own thresholds apply again afterwards.
#pragma once

#include <pybind11/pybind11.h>

namespace ulvex::native {

class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~CollectorPause() {
        if (was_enabled_) {
            PyGC_Enable();
        }
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_;
};

}  // namespace ulvex::native
