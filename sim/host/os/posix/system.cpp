#include "sim/host/os/system.h"

#include <set>

namespace ksr::sim {
namespace {

class NativeSystem : public System {
public:
    NativeSystem(const KsrNativeBus& bus, ChangeHandler onChange) : bus_(bus), onChange_(std::move(onChange)) {}

    ~NativeSystem() override {
        for (const std::string& path : listed_) bus_.forget(path.c_str());
        bus_.setAcLineStatus(1);
    }

    void arrive(const std::string&, const std::string& path, const std::string& friendlyName) override {
        listed_.insert(path);
        bus_.plug(path.c_str(), friendlyName.c_str(), changeRequested, this);
    }
    void remove(const std::string& path) override { bus_.unplug(path.c_str()); }
    void setOnBattery(bool onBattery) override { bus_.setAcLineStatus(onBattery ? 0 : 1); }

    void beginTransfer(KsrOverlapped* overlapped) override { bus_.beginTransfer(overlapped); }
    void completeTransfer(KsrOverlapped* overlapped, uint32_t status, uint32_t length) override {
        bus_.completeTransfer(overlapped, status, length);
    }

private:
    static uint32_t changeRequested(void* self, KsrDeviceChange change) {
        static_cast<NativeSystem*>(self)->onChange_(change);
        return 0;
    }

    const KsrNativeBus bus_;
    const ChangeHandler onChange_;
    std::set<std::string> listed_;
};

}  // namespace

std::unique_ptr<System> System::create(const LibraryEntries& library, ChangeHandler onChange) {
    return std::make_unique<NativeSystem>(*library.getBus(), std::move(onChange));
}

}  // namespace ksr::sim
