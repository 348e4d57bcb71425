#include "tests/product/application.h"

#include "sim/fingers/finger.h"

// An export of the loaded library, with the type that the public headers give it.
#define EXPORTED(name) exported<decltype(::name)>(#name)
#define CALL(name, ...) requireSuccess(EXPORTED(name)(__VA_ARGS__), #name)

namespace ksr::test {
namespace {

constexpr uint32_t kFingerNumber = 2;
constexpr uint32_t kPayloadKey = 1;
constexpr uint32_t kFirstImpressionToVerify = 100;  // beyond any enrolment's
constexpr std::chrono::seconds kPatience{120};

void requireSuccess(PalStatus status, const std::string& call) {
    require(status == PAL_STATUS_SUCCESS, call + " gave status " + std::to_string(status));
}

std::unique_ptr<Module> load(std::filesystem::path file) {
    std::unique_ptr<Module> library = palLoadLibrary(absolute(file).make_preferred().string());
    require(library != nullptr, file.string() + " does not load");
    return library;
}

KsrBuffer nameOf(const Person& person) {
    return {static_cast<uint32_t>(person.name.size()),
            reinterpret_cast<uint8_t*>(const_cast<char*>(person.name.data()))};
}

KsrExPayloadEntry payloadOf(const Person& person) { return {kPayloadKey, nameOf(person).length, nameOf(person).data}; }

// Swipes when a workflow asks for it, and keeps the payload that a match gives.
struct Swiper {
    static void KSR_CALL onProgress(PalStatus, void* context, const KsrEvent* event) {
        auto& self = *static_cast<Swiper*>(context);
        if (event->id == KSR_EX_EVENT_ENROLL_SWIPE || event->id == KSR_EX_EVENT_MATCH_SWIPE) {
            self.device.queueSwipe({.picture = self.finger.impression(self.impression++)});
        } else if (event->id == KSR_EX_EVENT_VERIFY_DONE && event->data) {
            const KsrBuffer given = static_cast<const KsrExMatchRecord*>(event->data)->payload;
            self.payload.assign(given.data, given.data + given.length);
        }
    }

    sim::Sensor& device;
    sim::Finger finger;
    uint32_t impression = 1;
    std::string payload = {};
};

}  // namespace

template <class Function>
Function* Application::exported(const char* name) const {
    Function* const function = library_->function<Function>(name);
    require(function != nullptr, std::string(name) + " is not exported");
    return function;
}

Application::Application(const std::filesystem::path& library)
    : library_(load(library)),
      host_({EXPORTED(setWBFUSBInterafceFunctions),
             library_->function<decltype(ksrNativeHostGetBus)>("ksrNativeHostGetBus")}) {
    CALL(ksrStartup, &system_, 0, nullptr);
    try {
        CALL(ksrClientCreateSys, system_, &client_);
        const std::future<void> ready = ready_.get_future();
        CALL(ksrClientEventsAddCallback, client_, onEvent, this);
        host_.plug(device_);
        require(ready.wait_for(kPatience) == std::future_status::ready, "the sensor did not become ready");
        CALL(ksrSensorOpenA, client_, host_.path().c_str(), &sensor_);
    } catch (...) {
        EXPORTED(ksrShutdown)(system_);
        throw;
    }
}

// A failure here ends the process: a library that is still running must not be unloaded.
Application::~Application() { CALL(ksrShutdown, system_); }

void Application::onEvent(KsrHandle, void* context, const KsrEvent* event) {
    if (event->id == KSR_EVENT_SENSOR_READY) static_cast<Application*>(context)->ready_.set_value();
}

KsrHandle Application::openDatabase(const std::filesystem::path& file) {
    KsrHandle database = 0;
    KsrHandle storage = 0;
    CALL(ksrDatabaseOpenA, client_, ("file://" + file.string()).c_str(), &database);
    CALL(ksrDatabaseCreateAppStorage, database, "product", 0, &storage);
    return storage;
}

void Application::enrol(KsrHandle storage, const Person& person) {
    Swiper swiper{*device_, sim::Finger(person.finger)};
    const KsrBuffer userId = nameOf(person);
    const KsrExPayloadEntry payload = payloadOf(person);
    CALL(ksrExEnrollUser, sensor_, person.engine, storage, &userId, 1, &payload, kFingerNumber, Swiper::onProgress,
         &swiper);
}

bool Application::verifies(KsrHandle storage, const Person& claimed, uint32_t finger) {
    Swiper swiper{*device_, sim::Finger(finger), kFirstImpressionToVerify};
    const KsrBuffer userId = nameOf(claimed);
    const PalStatus status =
        EXPORTED(ksrExVerifyUser)(sensor_, claimed.engine, storage, &userId, kPayloadKey, Swiper::onProgress, &swiper);
    if (status == KSR_STATUS_NOT_VERIFIED) return false;
    requireSuccess(status, "ksrExVerifyUser");
    require(swiper.payload == claimed.name, claimed.name + " got another payload");
    return true;
}

Bytes Application::exportTemplate(KsrHandle storage, const Person& person) {
    const KsrBuffer userId = nameOf(person);
    uint32_t count = 0;
    KsrExTemplateEntry* entries = nullptr;
    CALL(ksrExExportUserTemplates, sensor_, storage, &userId, &count, &entries);
    require(count == 1 && entries->finger == kFingerNumber, person.name + " has other fingers");
    const Bytes container(entries->data, entries->data + entries->length);
    CALL(ksrBufferFree, entries->data);
    CALL(ksrBufferFree, entries);
    return container;
}

void Application::importTemplate(KsrHandle storage, const Person& person, ByteView container) {
    const KsrBuffer userId = nameOf(person);
    const KsrExPayloadEntry payload = payloadOf(person);
    const KsrExImportEntry entry{kFingerNumber, static_cast<uint32_t>(container.size()), container.data(), 1, &payload};
    CALL(ksrExImportUser, sensor_, storage, userId.length, userId.data, 1, &entry);
}

}  // namespace ksr::test
