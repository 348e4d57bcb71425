// Calls any export with arguments that are made up from their types.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ksr/ksr.h"

namespace ksr::test {

enum class Arguments {
    Empty,     // null pointers and zeros
    Plausible  // texts, zeroed memory, callbacks that do nothing, and ones
};

template <class T>
struct MadeUp {
    static T value(Arguments kind) { return static_cast<T>(kind == Arguments::Plausible); }
};

template <class T>
struct MadeUp<T*> {
    static T* value(Arguments kind) {
        if (kind == Arguments::Empty) return nullptr;
        alignas(std::max_align_t) static std::array<uint8_t, 4096> memory;
        memory.fill(0);
        if constexpr (std::is_same_v<T, const char>) std::ranges::copy(std::string_view("file://x"), memory.begin());
        if constexpr (std::is_same_v<T, const KsrWideChar>) memory[0] = memory[2] = memory[4] = memory[6] = 'x';
        return reinterpret_cast<T*>(memory.data());
    }
};

template <class Result, class... Parameters>
struct MadeUp<Result (*)(Parameters...)> {
    static auto value(Arguments kind) {
        return kind == Arguments::Empty ? nullptr : +[](Parameters...) { return Result(); };
    }
};

// A leading handle is `subject`. A pointer comes back as whether it is one, and no result as 0.
template <class Result, class First, class... Rest>
uint32_t callWith(Result (*function)(First, Rest...), KsrHandle subject, Arguments kind) {
    First first = MadeUp<First>::value(kind);
    if constexpr (std::is_same_v<First, KsrHandle>) first = subject;
    if constexpr (std::is_void_v<Result>) {
        function(first, MadeUp<Rest>::value(kind)...);
        return 0;
    } else if constexpr (std::is_pointer_v<Result>) {
        return function(first, MadeUp<Rest>::value(kind)...) != nullptr;
    } else {
        return static_cast<uint32_t>(function(first, MadeUp<Rest>::value(kind)...));
    }
}

}  // namespace ksr::test
