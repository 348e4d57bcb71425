#include "dss/sensor_device.h"

#include "dss/fss/block_header.h"
#include "scs/flash/chip.h"
#include "scs/flash/db_area.h"

namespace ksr {
namespace {

class SensorFlashDevice final : public FssBlockDevice {
public:
    SensorFlashDevice(ScsSensorPtr sensor, DssSensorIdentity identity)
        : sensor_(std::move(sensor)), identity_(identity) {}
    ~SensorFlashDevice() override {
        palTolerate(palGuarded([this] { return close(); }));
    }

    // Opens the area, unless it is open on the device that the handle is bound to now and nothing has upset it since.
    PalStatus attach() {
        PAL_TRY_ASSIGN(const SensorDevicePtr bound, scsDeviceAcquire(*sensor_));
        if (bound == device_.lock() && bound->flash.databaseUpsets == upsetsSeen_) return PAL_STATUS_SUCCESS;
        upset_ = size_.has_value();
        PAL_TRY(close());
        return scsOnDevice(*sensor_, [&](SensorDevice& device) { return openArea(device); });
    }

    bool takeUpset() override {
        palTolerate(attach());
        return std::exchange(upset_, false);
    }

    Result<FssDeviceSize> size() override { return size_.value(); }

    PalStatus read(uint32_t offset, ByteSpan bytes) override {
        PAL_TRY(attach());
        return xksnDbAreaRead(*sensor_, offset, bytes);
    }

    PalStatus write(uint32_t offset, ByteView bytes) override {
        PAL_TRY(attach());
        return scsOnDevice(*sensor_, [&](SensorDevice& device) {
            PAL_TRY(xksnDbAreaWrite(*sensor_, offset, bytes));
            const PalStatus status = xksnDbAreaFlush(*sensor_);
            // Left waiting, it would look done to the volume and reach the flash out of its turn.
            if (status != PAL_STATUS_SUCCESS && status != FSS_STATUS_VERIFY_FAILED) xksnDbAreaForget(device);
            return status;
        });
    }

    PalStatus flush() override { return PAL_STATUS_SUCCESS; }

    PalStatus erase(uint32_t offset, uint32_t length) override {
        PAL_TRY(attach());
        return xksnDbAreaEraseBlocks(*sensor_, offset, length);
    }

    PalStatus eraseAll() override {
        PAL_TRY(attach());
        return xksnDbAreaErase(*sensor_);
    }

    PalStatus close() override {
        const SensorDevicePtr device = std::exchange(device_, {}).lock();
        return device ? xksnAreaCloseOn(*device, XksnArea::Database) : PAL_STATUS_SUCCESS;
    }

private:
    PalStatus openArea(SensorDevice& device) {
        if (dssIdentityOf(device) != identity_) return palFail(PAL_STATUS_SENSOR_NOT_FOUND);
        PAL_TRY_ASSIGN(const uint32_t available, xksnAreaOpen(*sensor_, XksnArea::Database));
        if (size_ && size_->available != available) {
            xksnAreaRelease(device, XksnArea::Database);
            return palFail(FSS_STATUS_BAD_SIZE);
        }
        device_ = device.weak_from_this();
        upsetsSeen_ = device.flash.databaseUpsets;
        size_ = {device.flash.state->part.size, available};
        return PAL_STATUS_SUCCESS;
    }

    const ScsSensorPtr sensor_;
    const DssSensorIdentity identity_;
    std::optional<FssDeviceSize> size_;   // from the first open on
    std::weak_ptr<SensorDevice> device_;  // on which the area is open
    uint32_t upsetsSeen_ = 0;
    bool upset_ = false;  // and the volume has yet to hear of it
};

bool beginsVolumeBlock(ByteView page) {
    FssPage header;
    if (page.size() != header.size()) return false;
    storeBytes(header, 0, page);
    return FssBlockHeader(header).formatted();
}

}  // namespace

void dssRecogniseSensorVolumes() { xksnDbAreaRecogniseVolumes(beginsVolumeBlock); }

DssSensorIdentity dssIdentityOf(const SensorDevice& device) {
    return {device.version.get().value_or(ScsFirmwareVersion{}).identity, device.securityMode};
}

Result<bool> dssSensorHoldsVolume(ScsSensor& sensor) {
    // Straight from the flash: opening the area would read it all, and on some sensors load a patch to unwrap its key.
    PAL_TRY_ASSIGN(const XksnAreaRecord area, xksnDbAreaLocate(sensor));
    PAL_TRY_ASSIGN(const uint32_t chipSize, xksnFlashGetSize(sensor));
    const Result<FssGeometry> geometry = fssGeometryOf({chipSize, area.size});
    if (!geometry.ok()) return false;
    // The first page of a block is never enciphered.
    for (uint32_t at = 0; at < area.size; at += geometry->blockSize) {
        PAL_TRY_ASSIGN(const SecretBytes page, xksnFlashReadPage(sensor, area.offset + at));
        if (beginsVolumeBlock(page)) return true;
    }
    return false;
}

Result<std::unique_ptr<FssBlockDevice>> fssOpenSensorDevice(ScsSensorPtr sensor) {
    dssRecogniseSensorVolumes();
    PAL_TRY_ASSIGN(const SensorDevicePtr bound, scsDeviceAcquire(*sensor));
    auto device = std::make_unique<SensorFlashDevice>(std::move(sensor), dssIdentityOf(*bound));
    PAL_TRY(device->attach());
    return device;
}

}  // namespace ksr
