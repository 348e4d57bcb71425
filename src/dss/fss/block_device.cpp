#include "dss/fss/block_device.h"

#include "pal/fss_file.h"

namespace ksr {
namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;
constexpr uint32_t kFewestBlocks = 2;  // one for pages, and one to collect them into

struct GeometryRow {
    uint32_t deviceSize;
    uint32_t blockSize;
    uint32_t reservedBlocks;
};

constexpr GeometryRow kFssGeometryTable[] = {
    {64 * kKiB, 32 * kKiB, 0},  {128 * kKiB, 32 * kKiB, 0}, {256 * kKiB, 64 * kKiB, 1},
    {512 * kKiB, 64 * kKiB, 1}, {1 * kMiB, 64 * kKiB, 1},   {2 * kMiB, 64 * kKiB, 2},
    {4 * kMiB, 128 * kKiB, 3},  {8 * kMiB, 64 * kKiB, 6},   {16 * kMiB, 64 * kKiB, 6},
};

class HostDevice final : public FssBlockDevice {
public:
    explicit HostDevice(PalFssFile file) : file_(std::move(file)) {}

    Result<FssDeviceSize> size() override { return FssDeviceSize{kPalFssFileSize, kPalFssFileSize}; }
    PalStatus read(uint32_t offset, ByteSpan bytes) override { return palFssFileRead(file_, offset, bytes); }
    PalStatus write(uint32_t offset, ByteView bytes) override { return palFssFileWrite(file_, offset, bytes); }
    PalStatus flush() override { return palFssFileFlush(file_); }
    PalStatus erase(uint32_t offset, uint32_t length) override {
        return palFssFileEraseSectors(file_, offset, length / kPalFssSectorSize);
    }
    PalStatus eraseAll() override { return palFssFileEraseAll(file_); }
    PalStatus close() override { return palFssFileClose(std::move(file_)); }

private:
    PalFssFile file_;
};

}  // namespace

Result<std::unique_ptr<FssBlockDevice>> fssOpenHostDevice(std::string_view locator) {
    PAL_TRY_ASSIGN(PalFssFile file, palFssFileOpen(locator));
    return std::make_unique<HostDevice>(std::move(file));
}

Result<FssGeometry> fssGeometryOf(FssDeviceSize size) {
    const auto row = std::ranges::find(kFssGeometryTable, size.device, &GeometryRow::deviceSize);
    if (row == std::end(kFssGeometryTable)) return palFail(FSS_STATUS_BAD_SIZE);
    const uint32_t blockCount = size.available / row->blockSize;
    if (blockCount < kFewestBlocks || size.available > size.device) return palFail(FSS_STATUS_BAD_SIZE);
    return FssGeometry{row->blockSize, row->reservedBlocks, blockCount};
}

}  // namespace ksr
