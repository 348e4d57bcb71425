// Ownership of a pointer that a C library hands out, for example Owned<HKEY, RegCloseKey>.
#pragma once

#include <memory>

namespace ksr {

template <auto release>
struct ReleasedBy {
    template <class Pointer>
    void operator()(Pointer pointer) const {
        release(pointer);
    }
};

template <class Pointer, auto release>
using Owned = std::unique_ptr<std::remove_pointer_t<Pointer>, ReleasedBy<release>>;

}  // namespace ksr
