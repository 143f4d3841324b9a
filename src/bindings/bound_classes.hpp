// The classes bound on a module by this module itself (not pybind11 types that
// another extension registered and this one merely re-exports).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

namespace ulvex::native {

struct BoundClass {
    std::string name;
    PyTypeObject* type;
    pybind11::detail::type_info* info;
};

inline std::vector<BoundClass> bound_classes(pybind11::module_& m) {
    std::vector<BoundClass> out;
    for (const auto item : pybind11::reinterpret_borrow<pybind11::dict>(m.attr("__dict__"))) {
        PyObject* object = item.second.ptr();
        if (!PyType_Check(object)) {
            continue;
        }
        auto* type = reinterpret_cast<PyTypeObject*>(object);
        pybind11::detail::type_info* info = pybind11::detail::get_type_info(type);
        if (info == nullptr || info->type != type) {  // not a bound class, or one bound elsewhere
            continue;
        }
        out.push_back({pybind11::str(item.first).cast<std::string>(), type, info});
    }
    return out;
}

}  // namespace ulvex::native
