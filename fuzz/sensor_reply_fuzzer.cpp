// A sensor that lies: the whole library initialises it and captures from it, while one of its messages is spoilt.
//
//     u8    the profile, and in the top bit the capture mode: the usual one, or wake-on-event
//     u8    the pipe: reply, fingerprint or interrupt
//     u8    how many of that pipe's deliveries pass unharmed
//     u8    bit 0: the delivery is cut at the offset; bit 1: so are all later ones
//     u16   the offset
//     ...   bytes that are XORed into the delivery from there
#include <atomic>

#include "fuzz/fuzzer.h"
#include "ksr/ksr.h"
#include "pal/event.h"
#include "pal/settings.h"
#include "sim/fingers/finger.h"
#include "sim/firmware/sensor.h"
#include "sim/host/host.h"
#include "tests/support/test_clock.h"

namespace ksr::fuzz {
namespace {

constexpr const char* kProfiles[] = {"sorvix-430", "tulmar", "pelmo-51", "pelmo-52"};
constexpr sim::Pipe kPipes[] = {sim::Pipe::Reply, sim::Pipe::Fingerprint, sim::Pipe::Interrupt};

constexpr uint8_t kWakeOnEventBit = 0x80;  // of the first byte
constexpr int32_t kWakeOnEventMode = 2;
constexpr int32_t kSensorsOwnMode = -1;

// Of the fourth byte.
enum Harm : uint8_t { kCut = 1, kAlsoLater = 2 };

// On the library's clock, which runs fast so that its time-outs cost little.
constexpr unsigned kClockSpeed = 10;
constexpr Millis kPatience = 8000;

class LyingSensor : public sim::Sensor {
public:
    LyingSensor(std::string_view profileName, ByteReader in)
        : Sensor(profileName),
          pipe_(kPipes[in.u8() % std::size(kPipes)]),
          unharmed_(in.u8()),
          how_(in.u8()),
          offset_(in.u16()),
          mask_(copyOf(in.rest())) {}

    sim::Delivery read(sim::Pipe pipe, ByteSpan room) override {
        sim::Delivery delivery = Sensor::read(pipe, room);
        if (pipe != pipe_ || delivery.count == 0) return delivery;
        const size_t number = delivered_++;
        if (number < unharmed_ || (number > unharmed_ && (how_ & kAlsoLater) == 0)) return delivery;

        const size_t offset = offset_ % delivery.count;
        if (how_ & kCut) return {offset, true};
        for (size_t i = 0; i < mask_.size() && offset + i < delivery.count; ++i) room[offset + i] ^= mask_[i];
        return delivery;
    }

private:
    const sim::Pipe pipe_;
    const size_t unharmed_;
    const uint8_t how_;
    const size_t offset_;
    const Bytes mask_;
    std::atomic<size_t> delivered_ = 0;
};

struct Heard {
    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event) {
        const bool initialised = event->id == KSR_EVENT_SENSOR_READY || event->id == KSR_EVENT_SENSOR_INIT_FAILED;
        if (initialised) static_cast<Heard*>(context)->initialised.set();
    }

    static void KSR_CALL onCaptured(KsrHandle image, PalStatus status, void* context) {
        require((image != 0) == (status == PAL_STATUS_SUCCESS));
        ++static_cast<Heard*>(context)->completions;
        static_cast<Heard*>(context)->captured.set();
    }

    PalEvent initialised;
    PalEvent captured;
    std::atomic<int> completions = 0;
};

}  // namespace

std::vector<Bytes> seeds() {
    constexpr uint8_t kChoices[] = {0, 1, 2, 3, kWakeOnEventBit};  // each profile, and the first with wake-on-event
    std::vector<Bytes> all;
    for (const uint8_t profile : kChoices) {
        for (uint8_t pipe = 0; pipe < std::size(kPipes); ++pipe) {
            for (uint8_t unharmed : {0, 3, 12}) {
                all.push_back(ByteWriter().u8(profile).u8(pipe).u8(unharmed).u8(0).u16(2).u32(0x80).take());
            }
        }
    }
    return all;
}

void run(ByteView input) {
    static const sim::Picture finger = sim::Finger(7).impression(1);
    ByteReader in(input);
    const uint8_t choice = in.u8();
    const auto device = std::make_shared<LyingSensor>(kProfiles[choice % std::size(kProfiles)], in);
    device->queueSwipe({finger});
    palTolerate(palRegWriteDword(kSensorKey, "powerPolicyEnable", 0));

    test::TestClock clock(kClockSpeed);
    sim::Host host;
    Heard heard;
    KsrSystem* system = nullptr;
    KsrHandle client = 0;
    KsrHandle sensor = 0;
    require(::ksrStartup(&system, 0, nullptr) == PAL_STATUS_SUCCESS);
    ::ksrClientCreateSys(system, &client);
    ::ksrClientEventsAddCallback(client, Heard::onEvent, &heard);
    ::ksrSetParam(client, KSR_PARAM_CAPTURE_MODE, choice & kWakeOnEventBit ? kWakeOnEventMode : kSensorsOwnMode);
    host.plug(device);
    heard.initialised.wait(kPatience);

    const bool started = ::ksrSensorOpenA(client, host.path().c_str(), &sensor) == PAL_STATUS_SUCCESS &&
                         ::ksrSensorGetFingerprintAsyncA(sensor, Heard::onCaptured, &heard, nullptr) == 0;
    if (started) heard.captured.wait(kPatience);

    clock.setSpeed(1);  // a close that ran out of time would not complete the capture
    require(::ksrShutdown(system) == PAL_STATUS_SUCCESS);
    require(heard.completions == (started ? 1 : 0));
}

}  // namespace ksr::fuzz
