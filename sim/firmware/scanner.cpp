#include "sim/firmware/scanner.h"

#include <limits>

#include "sim/firmware/analogue.h"
#include "sim/firmware/flash_ring.h"
#include "sim/swipe/line.h"

namespace ksr::sim {
namespace {

constexpr size_t kLongestLine = 2048;
constexpr size_t kEndless = std::numeric_limits<size_t>::max();
constexpr Millis kWakeUpTime = 30;   // from the first line to the second, when the finger woke the sensor
constexpr size_t kRingedLines = 64;  // the first of the swipe, which go to the flash ring while the host wakes up
constexpr size_t kWakingLines = 2;   // of the bare sensor, in the clear before the ring's lines
constexpr uint64_t kMicrosecondsPerMs = 1000;

bool linesFit(const ScanRequest& scan) {
    const bool images = !scan.readsCodingPads && scan.sweepTarget == 0;
    if (!images && scan.lineCount == 0) return false;
    if (scan.encryption && scan.lineSize % kCipherBlock != 0) return false;
    if (scan.ring && (scan.lineSize != 2 * kRingLineSize || scan.bitDepth != 8)) return false;
    const size_t shortest = kLineHeaderSize + (images ? kSamplesPerLine * scan.bitDepth / 8 : 1);
    return scan.lineSize >= shortest && scan.lineSize <= kLongestLine;
}

}  // namespace

void Scanner::reset() {
    stopLooking();
    cipher_.forget();
}

void Scanner::stopLooking() {
    run_.reset();
    watching_ = false;
    announced_ = false;
}

Reply Scanner::getPrint(ByteView request, bool secureMode) {
    const std::optional<ScanRequest> scan = parseScanRequest(request, profile_);
    if (!scan || !linesFit(*scan) || (secureMode && scan->sleeps)) return Status::BadParameter;

    stopLooking();
    pipe_.clear();
    cipher_.begin(*scan);
    registers_ = scan->registers;
    if (scan->lineCount == 0) {
        run_ = Run{*scan, SwipeSensor(profile_.flexId, scan->bitDepth, scan->lineSize)};
    } else {
        Bytes lines = countedLines(*scan);
        if (lines.empty()) return Status::BadParameter;
        if (profile_.calibrates || scan->sweepTarget == 0) closeLine(ByteSpan(lines).last(scan->lineSize));
        pipe_.send(cipher_.forStream(lines));
    }
    return scan->wantsConfiguration ? configuration(scan->bitDepth) : Status::Ok;
}

Bytes Scanner::countedLines(const ScanRequest& scan) {
    if (scan.readsCodingPads) return codingPadLines(profile_, scan);
    if (scan.sweepTarget != 0) return sweepLines(profile_, scan);
    return SwipeSensor(profile_.flexId, scan.bitDepth, scan.lineSize).bareLines(scan.lineCount, ++noiseSeed_, 1);
}

Reply Scanner::configuration(uint32_t bitDepth) const {
    const Bytes block = SwipeSensor(profile_.flexId, bitDepth).registerBlock();
    if (profile_.pelmo()) return block;
    return ByteWriter().u16(static_cast<uint16_t>(block.size())).bytes(block).take();
}

Reply Scanner::stopPrint() {
    if (!run_ || run_->stoppedAt) return Status::Ok;
    if (run_->swipe && run_->swipe->linesAfterStop > 0) {
        run_->stoppedAt = palTimeGetMs();
    } else {
        finish();
    }
    return Status::Ok;
}

Reply Scanner::woeSetup(ByteView request) {
    constexpr uint32_t kWatch = 16;  // other control words only set the detector's thresholds
    watching_ = loadU32(request, 1) == kWatch;
    announced_ = false;
    return Status::Ok;
}

bool Scanner::fingerDown() const {
    if (run_ && run_->swipe) return true;
    return !swipes_.empty() && (watching_ || (run_ && run_->scan.waitsForFinger));
}

Bytes Scanner::fingerReport() const {
    constexpr uint8_t kPresent = 2;
    constexpr uint32_t kDetectorFired = 0x10;
    const bool down = fingerDown();
    return ByteWriter().u8(down ? kPresent : 0).u32(down ? kDetectorFired : 0).take();
}

Delivery Scanner::readInterrupt(ByteSpan room) {
    if (announced_ || !fingerDown()) return {};
    announced_ = true;
    InPipe packet;
    packet.send(fingerReport());
    return packet.read(room);
}

Delivery Scanner::readData(ByteSpan room, UsbPort& port) {
    if (run_ && run_->stoppedAt) {
        sendLateLines(port);
    } else {
        if (run_ && !run_->swipe && !swipes_.empty()) beginSwipe();
        if (run_ && (run_->swipe || !run_->scan.waitsForFinger)) produce(room.size(), port);
    }
    const Delivery delivery = pipe_.read(room);
    cipher_.noteRead(delivery.count, delivery.endsMessage || delivery.count == room.size());
    return delivery;
}

void Scanner::beginSwipe() {
    Run& run = *run_;
    run.swipe = std::move(swipes_.front());
    swipes_.pop_front();
    run.lines = run.front.swipe(run.swipe->picture, run.swipe->motion);
    run.start = palTimeGetMs();
    run.sent = 0;
    if (run.scan.ring) beginInRing();
}

// Short lines of the bare sensor, in the clear, wake the host. Without room in the ring, the whole swipe follows them.
void Scanner::beginInRing() {
    Run& run = *run_;
    const size_t size = run.scan.lineSize;
    const Bytes wakeUp = ringLinesOf(run.front.bareLines(kWakingLines, ++noiseSeed_), size);
    pipe_.append(wakeUp);
    cipher_.skip(wakeUp.size());
    run.counter = kWakingLines;

    const size_t count = std::min(kRingedLines, run.lines.size() / size);
    if (!ringHasRoom(*run.scan.ring, count * kRingLineSize, flash_)) return;
    for (size_t line = 0; line < count; ++line) numberLine(mutableSlice(run.lines, line * size, size), run.counter++);
    const Bytes stored = cipher_.forRing(ringLinesOf(slice(run.lines, 0, count * size), size));
    ringStore(*run.scan.ring, stored, flash_);
    run.inRing = stored.size();
    run.sent = count;
}

// Puts lines into the pipe until it holds `wanted` bytes, as far as their time has come.
void Scanner::produce(size_t wanted, UsbPort& port) {
    Run& run = *run_;
    const size_t size = run.scan.lineSize;
    const size_t stall = run.swipe ? run.swipe->stallAfterLines.value_or(kEndless) : kEndless;
    const size_t total = run.swipe ? run.lines.size() / size : kEndless;
    const size_t missing = wanted - std::min(wanted, pipe_.size());
    const size_t goal = std::min({run.sent + (missing + size - 1) / size, stall, total});

    const Millis elapsed = palTimeSince(run.start);
    for (; run.sent < goal && timeOfLines(run.sent + 1) <= elapsed; ++run.sent) {
        Bytes line = run.swipe ? copyOf(slice(run.lines, run.sent * size, size)) : run.front.bareLines(1, ++noiseSeed_);
        sendLine(line);
    }
    if (run.sent < goal) port.dataReady(timeOfLines(goal) - elapsed);
    if (run.sent == total && stall == kEndless) finish();
}

// They are ready only a while after the reply, so a host that gave up its reads at once leaves them to the next.
void Scanner::sendLateLines(UsbPort& port) {
    Run& run = *run_;
    if (const Millis elapsed = palTimeSince(*run.stoppedAt); elapsed < kLateLinesDelay) {
        return port.dataReady(kLateLinesDelay - elapsed);
    }
    const size_t size = run.scan.lineSize;
    const size_t end = std::min(run.sent + run.swipe->linesAfterStop, run.lines.size() / size);
    for (; run.sent < end; ++run.sent) {
        Bytes line = copyOf(slice(run.lines, run.sent * size, size));
        sendLine(line);
    }
    finish();
}

// How long after the start `count` lines have been read out.
Millis Scanner::timeOfLines(size_t count) const {
    if (count <= 1) return 0;
    const bool paced = !run_->swipe || run_->swipe->realTime;
    const uint64_t microseconds = paced ? uint64_t{count} * run_->scan.lineTime : 0;
    return (run_->scan.sleeps ? kWakeUpTime : 0) + static_cast<Millis>(microseconds / kMicrosecondsPerMs);
}

void Scanner::sendLine(ByteSpan line) {
    numberLine(line, run_->counter++);
    pipe_.append(cipher_.forStream(line));
}

void Scanner::finish() {
    Bytes line = run_->front.bareLines(1, ++noiseSeed_);
    closeLine(line);
    if (run_->scan.ring) {
        storeBytes(line, kLineHeaderSize, ByteWriter().text("BPFE").u32(static_cast<uint32_t>(run_->inRing)).take());
    }
    pipe_.append(cipher_.forStream(line));
    // A Pelmo host sees the end only by a short packet; a Sorvix host also looks for the closing line.
    pipe_.end(profile_.pelmo() ? InPipe::Ending::EmptyPacket : InPipe::Ending::Nothing);
    stopLooking();
}

}  // namespace ksr::sim
