// What a locator is bound to: the place that holds a database's volume, and what can be done to that place as a whole.
#pragma once

#include "dss/fss/block_device.h"
#include "dss/locator.h"
#include "ksr/types.h"

namespace ksr {

// The database worker calls it, except where a function says otherwise. It outlives the devices that it opens, and
// has one of them open at a time. The defaults are those of a medium that is always there and has no backup image.
class DssMedium {
public:
    virtual ~DssMedium() = default;

    virtual Result<std::unique_ptr<FssBlockDevice>> openDevice() = 0;

    // False while a sensor is unplugged. Any thread, also after unbind().
    virtual bool present() const { return true; }
    // The sensor's, under the client that bound it; 0 for a place that is no sensor. Any thread.
    virtual KsrHandle sensorHandle() const { return 0; }
    // Finds a sensor that has come back; no failure if none has.
    virtual PalStatus rebind() { return PAL_STATUS_SUCCESS; }
    // The volume was formatted by its locator: keys that were kept for its users must go.
    virtual void formatted() {}

    virtual Result<uint32_t> backupSize() { return PAL_STATUS_NOT_SUPPORTED; }
    // `length` is what the caller has room for, which must be the size.
    virtual Result<Bytes> backup([[maybe_unused]] uint32_t length) { return PAL_STATUS_NOT_SUPPORTED; }
    // Why restore() would refuse the image, while there is still nothing to undo.
    virtual PalStatus checkImage([[maybe_unused]] ByteView image) { return PAL_STATUS_SUCCESS; }
    // No device is open meanwhile.
    virtual PalStatus restore([[maybe_unused]] ByteView image) { return PAL_STATUS_NOT_SUPPORTED; }

    // Lets go of what binding opened. Called once.
    virtual PalStatus unbind() { return PAL_STATUS_SUCCESS; }
};

class DssHostMedium final : public DssMedium {
public:
    explicit DssHostMedium(const DssLocator& locator) : locator_(locator.text) {}

    Result<std::unique_ptr<FssBlockDevice>> openDevice() override { return fssOpenHostDevice(locator_); }

private:
    const std::string locator_;
};

}  // namespace ksr
