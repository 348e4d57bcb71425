/*
 * Holds the built-in sensors as constant rows and hands out copies, so a caller may change its
 * profile without touching the table. A row that stops before the last column takes the defaults
 * of Profile, so "tulmar-secure" has secure firmware but cannot be owned.
 */
#include "sim/firmware/profile.h"

#include <string>

namespace ksr::sim {
namespace {

using enum Family;

// clang-format off
constexpr Profile kProfiles[] = {
    // name           family  product  version  type  flex  module  flash      secure
    {"sorvix-430",    Sorvix, 5,       4, 30,   1,    14,   21,     kM25P40},
    {"tulmar",        Tulmar, 16,      4, 0,    2,    19,   27,     kMX25L4006E},
    {"pelmo-51",      Pelmo,  80,      5, 1,    20,   128,  9,      kNoFlash},
    {"pelmo-52",      Pelmo,  80,      5, 2,    20,   128,  9,      kW25Q40B},
    {"sorvix-421",    Sorvix, 7,       4, 21,   1,    14,   21,     kM25P40,     true, SecurityMode::SharedKey},
    {"sorvix-440",    Sorvix, 48,      4, 40,   3,    58,   44,     kW25X40A,    true, SecurityMode::Certificate},
    {"sorvix-460",    Sorvix, 61,      4, 60,   4,    14,   21,     kW25Q80B,    true, SecurityMode::Certificate},
    {"tulmar-secure", Tulmar, 24,      4, 0,    5,    19,   27,     kMX25L4006E, true},
    {"pelmo-53",      Pelmo,  80,      5, 3,    20,   128,  9,      kW25Q40B,    true},
};
// clang-format on

}  // namespace

// The unit fills the last four bytes, high byte first: unit 1 gives 'K', 'S', 0, 0, 0, 1.
std::array<uint8_t, 6> Profile::serial() const {
    std::array<uint8_t, 6> bytes = {'K', 'S'};
    storeU32be(bytes, 2, unit);
    return bytes;
}

std::span<const Profile> profiles() { return kProfiles; }

// The name must match exactly. The unit always comes from the argument, never from the row.
Profile profileNamed(std::string_view name, uint32_t unit) {
    const auto found = std::ranges::find(kProfiles, name, &Profile::name);
    if (found == std::end(kProfiles)) throw std::invalid_argument("no sensor profile " + std::string(name));
    Profile profile = *found;
    profile.unit = unit;
    return profile;
}

}  // namespace ksr::sim
