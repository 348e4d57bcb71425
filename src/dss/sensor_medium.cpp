#include "dss/sensor_medium.h"

#include "client/key_block.h"
#include "client/sensor.h"
#include "dss/sensor_device.h"
#include "scs/flash/backup.h"

namespace ksr {
namespace {

class DssSensorMedium final : public DssMedium {
public:
    explicit DssSensorMedium(SensorPtr sensor) : sensor_(std::move(sensor)), identity_(boundIdentity()) {}

    Result<std::unique_ptr<FssBlockDevice>> openDevice() override { return fssOpenSensorDevice(sensor_->scs); }

    bool present() const override { return identity_ && boundIdentity() == identity_; }
    KsrHandle sensorHandle() const override { return sensor_->handle(); }
    PalStatus rebind() override { return boundIdentity() ? PAL_STATUS_SUCCESS : ksrSensorRebind(sensor_); }
    void formatted() override { palTolerate(ksrSensorKeyBlockStore(*sensor_, {})); }

    Result<uint32_t> backupSize() override { return xksnAreasBackupSize(*sensor_->scs); }
    Result<Bytes> backup(uint32_t length) override { return xksnAreasBackup(*sensor_->scs, length); }
    PalStatus checkImage(ByteView image) override { return xksnAreasCheckImage(*sensor_->scs, image); }
    PalStatus restore(ByteView image) override { return xksnAreasRestore(*sensor_->scs, image, true); }

    PalStatus unbind() override { return ksrSensorCloseAndWait(sensor_); }

private:
    std::optional<DssSensorIdentity> boundIdentity() const {
        const SensorDevicePtr device = sensor_->scs->device.get();
        return device ? std::optional(dssIdentityOf(*device)) : std::nullopt;
    }

    const SensorPtr sensor_;
    const std::optional<DssSensorIdentity> identity_;  // none if the sensor went away as it was opened
};

}  // namespace

Result<std::unique_ptr<DssMedium>> dssBindSensor(const ClientPtr& client, const std::string& name) {
    dssRecogniseSensorVolumes();
    PAL_TRY_ASSIGN(SensorPtr sensor, ksrSensorOpenAndWait(client, name));
    return std::make_unique<DssSensorMedium>(std::move(sensor));
}

}  // namespace ksr
