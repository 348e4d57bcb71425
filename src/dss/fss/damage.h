// Damage to the medium that a volume came upon: what the event log tells an administrator of it.
#pragma once

#include <cstdint>
#include <set>

namespace ksr {

// Each page is told of once for as long as the volume stays mounted: once put right, and once more if its file is lost
// all the same.
class FssDamageLog {
public:
    // A page in which one flipped bit was put right as it was read. The medium still holds the flip.
    void repaired(uint32_t address);
    // A committed page that could not be read, and was given up with the file that it began.
    void lost(uint32_t address);

private:
    std::set<uint32_t> repaired_;
    std::set<uint32_t> lost_;
};

}  // namespace ksr
