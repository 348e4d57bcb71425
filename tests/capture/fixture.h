// What the capture tests share: a rig with a clock to advance, and a look into the requests that the sensor got.
#pragma once

#include <gmock/gmock.h>

#include "client/capture.h"
#include "flex/record_stream.h"
#include "pal/settings.h"
#include "tests/support/capture_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {

using sim::Command;
using testing::ElementsAre;

inline constexpr uint32_t kRequested = KSR_EVENT_SWIPE_REQUESTED;
inline constexpr uint32_t kDown = KSR_EVENT_FINGER_DOWN;
inline constexpr uint32_t kUp = KSR_EVENT_FINGER_UP;
inline constexpr uint32_t kImage = KSR_EVENT_IMAGE_READY;
inline constexpr uint32_t kError = KSR_EVENT_CAPTURE_ERROR;

inline void setSensorSetting(std::string_view name, uint32_t value) {
    ASSERT_OK(palRegWriteDword(kSensorKey, name, value));
}

// The sensor reads it when it arrives. Without it, jumps of the clock may change a capture's mode.
struct WithoutPowerPolicy {
    WithoutPowerPolicy() { setSensorSetting("powerPolicyEnable", 0); }
};

// A touch that leaves nothing but bare lines.
inline sim::Swipe falseStart() {
    sim::Picture blank(200, 8);
    std::ranges::fill(blank.pixels, 255);
    return {blank};
}

// The parameters of one GET_PRINT.
struct PrintRequest {
    Bytes bytes;

    uint16_t lineCount() const { return loadU16(bytes, 3); }
    std::vector<uint16_t> kinds() const {
        std::vector<uint16_t> found;
        EXPECT_OK(scsRecordStreamForEach(ByteView(bytes).subspan(5), [&](const ScsRecord& record) {
            found.push_back(record.kind);
            return false;
        }));
        return found;
    }
    // Empty when it has none.
    Bytes block(uint16_t kind) const {
        const std::optional<ScsRecord> record = *scsRecordStreamFind(ByteView(bytes).subspan(5), kind);
        return record ? copyOf(record->payload) : Bytes();
    }
};

struct ClockFirst {
    TestClock clock;
};

class Desk : public ClockFirst, public CaptureRig {
public:
    explicit Desk(std::string_view profile = "sorvix-430") : CaptureRig(profile) {
        plugAndListen();
        device->clearLog();
    }

    // The GET_PRINTs that waited for a swipe.
    std::vector<PrintRequest> prints() const {
        std::vector<PrintRequest> found;
        for (const sim::LoggedCommand& logged : device->log()) {
            const PrintRequest request{logged.request};
            if (logged.command == Command::GetPrint && request.lineCount() == 0) found.push_back(request);
        }
        return found;
    }

    void awaitPrints(size_t count) {
        ASSERT_TRUE(eventually([&] { return prints().size() >= count; })) << "no GET_PRINT number " << count;
    }

    // Until the library has handled what has reached it, so that the clock can jump without a command timing out.
    void settle() {
        for (int round = 0; round < 20; ++round) ASSERT_OK(scsRun(scs().subsystem, [] { return PAL_STATUS_SUCCESS; }));
    }

    void jump(Millis duration) {
        EXPECT_OK(scsRun(scs().subsystem, [&] {
            clock.advance(duration);
            return PAL_STATUS_SUCCESS;
        }));
    }

    void setMode(int32_t mode) { ASSERT_OK(::ksrSetParam(library.client, KSR_PARAM_CAPTURE_MODE, mode)); }
    void abort() { ASSERT_OK(::ksrSensorAbortFingerprint(sensor)); }

    void expectNextCaptureWorks() {
        device->clearSwipes();
        const Captured next = capture();
        EXPECT_OK(next.status);
        EXPECT_TRUE(next.shows(usualFinger()));
    }

    KsrSensor& opened() const { return *ksrSafeGetSensor(sensor); }
    ScsSensor& scs() const { return *opened().scs; }
};

}  // namespace ksr::test
