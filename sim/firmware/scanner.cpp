#include "sim/firmware/scanner.h"

#include <limits>

#include "sim/firmware/analogue.h"
#include "sim/firmware/line.h"

namespace ksr::sim {
namespace {

constexpr size_t kLongestLine = 2048;
constexpr size_t kEndless = std::numeric_limits<size_t>::max();
constexpr Millis kWakeUpTime = 30;  // from the first line to the second, when the finger woke the sensor

bool linesFit(const ScanRequest& scan) {
    const bool images = !scan.readsCodingPads && scan.sweepTarget == 0;
    if (!images && scan.lineCount == 0) return false;
    const size_t shortest = kLineHeaderSize + (images ? kSamplesPerLine * scan.bitDepth / 8 : 1);
    return scan.lineSize >= shortest && scan.lineSize <= kLongestLine;
}

}  // namespace

void Scanner::reset() {
    run_.reset();
    watching_ = false;
    announced_ = false;
}

Reply Scanner::getPrint(ByteView request) {
    const std::optional<ScanRequest> scan = parseScanRequest(request, profile_);
    if (!scan || !linesFit(*scan)) return Status::BadParameter;

    reset();
    pipe_.clear();
    registers_ = scan->registers;
    if (scan->lineCount == 0) {
        run_ = Run{*scan, SwipeSensor(profile_.flexId, scan->bitDepth, scan->lineSize)};
    } else {
        Bytes lines = countedLines(*scan);
        if (lines.empty()) return Status::BadParameter;
        if (profile_.calibrates || scan->sweepTarget == 0) closeLine(ByteSpan(lines).last(scan->lineSize));
        pipe_.send(lines);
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
    if (run_) finish();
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
    if (run_ && !run_->swipe && !swipes_.empty()) beginSwipe();
    if (run_ && (run_->swipe || !run_->scan.waitsForFinger)) produce(room.size(), port);
    return pipe_.read(room);
}

void Scanner::beginSwipe() {
    Run& run = *run_;
    run.swipe = std::move(swipes_.front());
    swipes_.pop_front();
    run.lines = run.front.swipe(run.swipe->picture, run.swipe->motion);
    run.start = palTimeGetMs();
    run.sent = 0;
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

// How long after the start `count` lines have been read out.
Millis Scanner::timeOfLines(size_t count) const {
    if (count <= 1) return 0;
    const bool paced = !run_->swipe || run_->swipe->realTime;
    const uint64_t microseconds = paced ? uint64_t{count} * run_->scan.lineTime : 0;
    return (run_->scan.sleeps ? kWakeUpTime : 0) + static_cast<Millis>(microseconds / 1000);
}

void Scanner::sendLine(ByteSpan line) {
    numberLine(line, run_->counter++);
    pipe_.append(line);
}

void Scanner::finish() {
    Bytes line = run_->front.bareLines(1, ++noiseSeed_);
    closeLine(line);
    pipe_.append(line);
    // A Pelmo host sees the end only by a short packet; a Sorvix host also looks for the closing line.
    pipe_.end(profile_.pelmo() ? InPipe::Ending::EmptyPacket : InPipe::Ending::Nothing);
    reset();
}

}  // namespace ksr::sim
