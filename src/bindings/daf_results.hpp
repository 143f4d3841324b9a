// Python form of a DAF catalogue, shared by read_daf_catalog and the kernel
// handle's catalog(), which must return the same dict.
#pragma once

#include <pybind11/pybind11.h>

#include "ephemeris/daf_reader.hpp"

namespace ulvex::native {

// Keys in order: "locidw", "locfmt", "nd", "ni", "fward", "bward", "free",
// "little_endian", "summaries" (list of {"name": bytes, "descriptor": 8-tuple
// start_et, end_et, target, center, frame, data_type, start_i, end_i}). Strings
// that are not valid UTF-8 raise the interpreter's UnicodeDecodeError.
pybind11::dict daf_catalog_to_dict(const DafCatalog& catalog);

}  // namespace ulvex::native
