#include "bindings/instance_allocation.hpp"

#include <new>

#include "bindings/bound_classes.hpp"

namespace ulvex::native {
namespace {

namespace py = pybind11;

PyObject* allocate_or_throw(PyTypeObject* type, Py_ssize_t items) {
    PyObject* self = PyType_GenericAlloc(type, items);
    if (self == nullptr) {
        throw py::error_already_set();
    }
    return self;
}

PyObject* new_or_null(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    try {
        return py::detail::pybind11_object_new(type, args, kwargs);
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return nullptr;
}

// The interpreter's own __new__ of a type (what it gives every type that defines
// tp_new): its check that a subtype is created by the tp_new it inherits needs
// each class with a tp_new of its own to carry this attribute.
py::object new_attribute_of(PyTypeObject* type) {
    const py::object object_new =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBaseObject_Type)).attr("__new__");
    PyMethodDef* wrapper = reinterpret_cast<PyCFunctionObject*>(object_new.ptr())->m_ml;
    PyObject* bound = PyCFunction_NewEx(wrapper, reinterpret_cast<PyObject*>(type), nullptr);
    if (bound == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(bound);
}

}  // namespace

void raise_memory_error_on_failed_instance_allocation(py::module_& m) {
    for (const BoundClass& bound : bound_classes(m)) {
        // Only the allocation pybind11 itself installs is replaced.
        if (bound.type->tp_alloc == PyType_GenericAlloc && bound.type->tp_new == py::detail::pybind11_object_new) {
            bound.type->tp_alloc = allocate_or_throw;
            bound.type->tp_new = new_or_null;
            py::setattr(reinterpret_cast<PyObject*>(bound.type), "__new__", new_attribute_of(bound.type));
        }
    }
}

}  // namespace ulvex::native
