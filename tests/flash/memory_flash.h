// A NOR flash chip in memory, to put under a volume. Header-only, so that the fuzzer can use it too.
#pragma once

#include <functional>

#include "dss/fss/block_device.h"

namespace ksr::test {

// The chip outlives the devices that are opened on it, as a real one outlives a power cut.
struct MemoryFlash {
    explicit MemoryFlash(uint32_t chipSize, uint32_t available = 0)
        : deviceSize(chipSize), bytes(available ? available : chipSize, 0xFF) {}

    std::unique_ptr<FssBlockDevice> open();

    const uint32_t deviceSize;
    Bytes bytes;
    size_t reads = 0;
    size_t bitsAskedToRise = 0;  // by writes, which cannot do that
    // Asked before each write, which does not happen if it gives a failure.
    std::function<PalStatus(uint32_t offset, ByteView bytes)> beforeWrite;
};

class MemoryFlashDevice final : public FssBlockDevice {
public:
    explicit MemoryFlashDevice(MemoryFlash& chip) : chip_(chip) {}

    Result<FssDeviceSize> size() override { return FssDeviceSize{chip_.deviceSize, available()}; }

    PalStatus read(uint32_t offset, ByteSpan bytes) override {
        ++chip_.reads;
        storeBytes(bytes, 0, withinPage(offset, bytes.size()));
        return PAL_STATUS_SUCCESS;
    }

    PalStatus write(uint32_t offset, ByteView bytes) override {
        if (chip_.beforeWrite) PAL_TRY(chip_.beforeWrite(offset, bytes));
        const ByteSpan cells = withinPage(offset, bytes.size());
        size_t rising = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            rising += (bytes[i] & ~cells[i]) != 0;
            cells[i] &= bytes[i];
        }
        chip_.bitsAskedToRise += rising;
        return PAL_STATUS_SUCCESS;
    }

    PalStatus erase(uint32_t offset, uint32_t length) override {
        std::ranges::fill(mutableSlice(chip_.bytes, offset, length), uint8_t{0xFF});
        return PAL_STATUS_SUCCESS;
    }

    PalStatus eraseAll() override { return erase(0, available()); }
    PalStatus flush() override { return PAL_STATUS_SUCCESS; }
    PalStatus close() override { return PAL_STATUS_SUCCESS; }

private:
    uint32_t available() const { return static_cast<uint32_t>(chip_.bytes.size()); }

    // Throws for a range that leaves the chip or its page.
    ByteSpan withinPage(uint32_t offset, size_t length) {
        const ByteSpan page = mutableSlice(chip_.bytes, offset - offset % kFssPageSize, kFssPageSize);
        return mutableSlice(page, offset % kFssPageSize, length);
    }

    MemoryFlash& chip_;
};

inline std::unique_ptr<FssBlockDevice> MemoryFlash::open() { return std::make_unique<MemoryFlashDevice>(*this); }

}  // namespace ksr::test
