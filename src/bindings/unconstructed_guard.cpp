#include "bindings/unconstructed_guard.hpp"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "bindings/bound_classes.hpp"

namespace ulvex::native {
namespace {

namespace py = pybind11;

// pybind11 allocates the missing value through the class's operator_new hook,
// which receives only a size: one hook per class slot carries the class name.
constexpr std::size_t kGuardSlots = 64;

std::array<std::string, kGuardSlots>& guarded_names() {
    static std::array<std::string, kGuardSlots> names;
    return names;
}

template <std::size_t Slot>
void* refuse_storage(std::size_t) {
    throw py::type_error(guarded_names()[Slot] + " instance is uninitialized: neither __init__ nor __setstate__ ran");
}

template <std::size_t... Slot>
constexpr std::array<void* (*)(std::size_t), sizeof...(Slot)> make_hooks(std::index_sequence<Slot...>) {
    return {&refuse_storage<Slot>...};
}

constexpr auto kHooks = make_hooks(std::make_index_sequence<kGuardSlots>{});

}  // namespace

void refuse_unconstructed_instances(py::module_& m) {
    std::size_t slot = 0;
    for (const BoundClass& bound : bound_classes(m)) {
        if (slot == kGuardSlots) {
            throw std::logic_error("more bound classes than uninitialized-instance guards; raise kGuardSlots");
        }
        guarded_names()[slot] = bound.name;
        bound.info->operator_new = kHooks[slot++];
    }
}

}  // namespace ulvex::native
