// What a volume stands on: storage that behaves as NOR flash, be it a host file or an area of the sensor's flash.
#pragma once

#include <memory>
#include <string_view>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

struct FssDeviceSize {
    uint32_t device;     // of the whole chip; it selects the geometry
    uint32_t available;  // to the volume; offsets count from the start of this part
};

// Its volume owns it, and calls it from one thread at a time. No read or write crosses the end of a 256-byte page,
// and a write only ever clears bits.
//
// A read sees every earlier write and erase. Until flush() has returned, a power cut may keep any of them, whole or
// in part, and lose the others.
class FssBlockDevice {
public:
    virtual ~FssBlockDevice() = default;

    virtual Result<FssDeviceSize> size() = 0;
    virtual PalStatus read(uint32_t offset, ByteSpan bytes) = 0;
    // A device that verifies what it programs does so here, not in flush(), and reports FSS_STATUS_VERIFY_FAILED:
    // the volume then puts the page elsewhere.
    virtual PalStatus write(uint32_t offset, ByteView bytes) = 0;
    virtual PalStatus flush() = 0;

    // The range is one block of the volume, which may be several of the device's own erase units. All of it must read
    // 0xFF afterwards, and nothing around it may change.
    virtual PalStatus erase(uint32_t offset, uint32_t length) = 0;
    virtual PalStatus eraseAll() = 0;

    // Whether the content may have changed since the last call, by other means than this device: it was unplugged, say.
    virtual bool takeUpset() { return false; }

    // The last call. A device that is destroyed without it lets go of what it holds, as in a power cut.
    virtual PalStatus close() = 0;
};

// The device in the host file that a "file://" locator names. Fails as palFssFileOpen does.
Result<std::unique_ptr<FssBlockDevice>> fssOpenHostDevice(std::string_view locator);

inline constexpr uint32_t kFssPageSize = 256;

struct FssGeometry {
    uint32_t blockSize;
    uint32_t reservedBlocks;  // kept for the system file
    uint32_t blockCount;

    uint32_t pagesPerBlock() const { return blockSize / kFssPageSize; }
    uint32_t address(size_t block, uint32_t page = 0) const {
        return static_cast<uint32_t>(block) * blockSize + page * kFssPageSize;
    }
    uint32_t blockOf(uint32_t at) const { return at / blockSize; }
    uint32_t pageOf(uint32_t at) const { return at % blockSize / kFssPageSize; }
};

// FSS_STATUS_BAD_SIZE for a chip of an unknown size, or one that leaves the volume fewer than two blocks.
Result<FssGeometry> fssGeometryOf(FssDeviceSize size);

}  // namespace ksr
