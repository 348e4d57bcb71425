// Stands in for a system function that Wine lacks, or that would answer for the real machine.
#pragma once

#include <array>
#include <cstdint>

namespace ksr::sim {

// For as long as it lives, every call of the function in this process goes to the replacement, which has the same
// signature. No thread may be inside the function while it is made or destroyed.
class Redirect {
public:
    template <class Function>
    Redirect(const char* library, const char* name, Function* replacement)
        : Redirect(library, name, reinterpret_cast<uintptr_t>(replacement)) {}
    Redirect(const Redirect&) = delete;
    ~Redirect();

private:
    // mov eax (or rax), address; jmp eax (or rax)
    using Code = std::array<uint8_t, sizeof(void*) == 8 ? 12 : 7>;

    Redirect(const char* library, const char* name, uintptr_t replacement);
    void swapCode();

    uint8_t* function_;
    Code other_;  // what is not in the function now
};

}  // namespace ksr::sim
