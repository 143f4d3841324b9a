// Segment specs from Python: (start_i, end_i, data_type) tuples naming a segment
// of an open kernel, as the kernel handle's batches and the planetary routes
// take them.
#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "evaluators/kernel_handle.hpp"
#include "evaluators/segment_chain.hpp"

namespace ulvex::native {

// The item itself when it is a tuple, otherwise tuple(item) (so lists pass too).
pybind11::tuple as_tuple(const pybind11::handle& item);

// Every item of the iterable `specs` as a 3-tuple of 32-bit integers, in order;
// std::runtime_error(message) for an item of any other length, pybind11's cast
// error for an item that is not an integer.
std::vector<SegmentKey> segment_keys(const pybind11::handle& specs, const char* message);

// Route steps: every item of `specs` is a 3-tuple as above (one segment), or a
// tuple or list of such 3-tuples (a step spanning several segments of one
// body); each 3-tuple follows segment_keys' rules and message.
std::vector<RouteStep> route_steps(const pybind11::handle& specs, const char* message);

}  // namespace ulvex::native
