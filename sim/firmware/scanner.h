// Captures: the finger, and the lines that go out on the fingerprint pipe.
#pragma once

#include <deque>

#include "sim/firmware/in_pipe.h"
#include "sim/firmware/protocol.h"
#include "sim/firmware/scan_request.h"
#include "sim/firmware/security/print_cipher.h"
#include "sim/swipe/swipe_sensor.h"

namespace ksr::sim {

// How long after STOP_PRINT the lines that a sensor still held are ready to go.
inline constexpr Millis kLateLinesDelay = 10;

// A finger that lands as soon as the sensor looks for one.
struct Swipe {
    Picture picture;
    Motion motion = {};
    bool realTime = false;                  // otherwise its lines come as fast as they are read
    std::optional<size_t> stallAfterLines;  // then nothing more comes until the capture is stopped
    // Once it is stopped, the sensor answers at once, and has that many more of its lines and the closing line ready
    // only kLateLinesDelay later, for whichever read waits then.
    size_t linesAfterStop = 0;
};

// Its owner does the locking. The profile, the flash and the pipe must outlive it.
class Scanner {
public:
    Scanner(const Profile& profile, FlashChip& flash, InPipe& pipe) : profile_(profile), flash_(flash), pipe_(pipe) {}

    // Swipes belong to the world outside, and outlast a reset.
    std::deque<Swipe>& swipes() { return swipes_; }
    void reset();

    // A sensor in a secure mode (3 or 5) takes no wake-on-event block with a capture.
    Reply getPrint(ByteView request, bool secureMode);
    Reply stopPrint();
    Reply woeSetup(ByteView request);
    Reply fingerStatus() const { return fingerReport(); }
    Reply configuration(uint32_t bitDepth = 8) const;

    bool running() const { return run_.has_value(); }
    void dropLines() { pipe_.clear(); }  // of a capture with a line count, which are all in the pipe at once
    const Registers& registers() const { return registers_; }
    const PrintCipher& prints() const { return cipher_; }

    Delivery readData(ByteSpan room, UsbPort& port);
    Delivery readInterrupt(ByteSpan room);

private:
    // A capture without a line count.
    struct Run {
        ScanRequest scan;
        SwipeSensor front;
        Millis start = palTimeGetMs();  // of the swipe, or before it of the capture
        size_t sent = 0;                // lines since `start`
        size_t counter = 0;
        std::optional<Swipe> swipe;
        Bytes lines;                      // of the swipe
        size_t inRing = 0;                // bytes
        std::optional<Millis> stoppedAt;  // while its last lines are still to come
    };

    bool fingerDown() const;
    Bytes fingerReport() const;
    Bytes countedLines(const ScanRequest& scan);
    void beginSwipe();
    void beginInRing();
    void produce(size_t wanted, UsbPort& port);
    void sendLateLines(UsbPort& port);
    Millis timeOfLines(size_t count) const;
    void sendLine(ByteSpan line);
    void finish();
    void stopLooking();

    const Profile& profile_;
    FlashChip& flash_;
    InPipe& pipe_;
    PrintCipher cipher_{profile_};
    std::deque<Swipe> swipes_;
    Registers registers_;  // as the last capture set them
    std::optional<Run> run_;
    bool watching_ = false;   // for a finger, without a capture
    bool announced_ = false;  // the finger, on the interrupt pipe
    uint32_t noiseSeed_ = 0;
};

}  // namespace ksr::sim
