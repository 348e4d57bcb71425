#include "sim/firmware/flash_port.h"

namespace ksr::sim {
namespace {

constexpr uint32_t kLongestRead = 1 << 24;

// What the chip says in the `length` bytes after a command.
Bytes readAfter(ByteView command, size_t length, FlashChip& flash) {
    const Bytes received = flash.exchange(ByteWriter().bytes(command).fill(length).take());
    return copyOf(ByteView(received).last(length));
}

}  // namespace

Reply spiTransfer(ByteView request, FlashChip& flash) {
    ByteReader in(request);
    const uint32_t length = in.seek(21).u32();
    const ByteView sent = in.seek(35).bytes(length);
    if (!in.ok() || !in.atEnd()) return Status::BadLength;
    return flash.exchange(sent);
}

Reply spiSlaveFastRead(ByteView request, FlashChip& flash, InPipe& pipe) {
    ByteReader in(request);
    const uint32_t commandLength = in.skip(1).u32();
    const uint32_t length = in.u32();
    const ByteView command = in.seek(115).bytes(commandLength);
    if (!in.ok() || !in.atEnd()) return Status::BadLength;
    if (length == 0 || length > kLongestRead || length % InPipe::kPacketSize != 0) return Status::BadParameter;

    pipe.send(readAfter(command, length, flash));
    return Status::Ok;
}

Reply spiFlash(ByteView request, FlashChip& flash, InPipe& pipe) {
    constexpr uint32_t kNoAddress = 0xFFFFFFFF;

    ByteReader in(request);
    const uint32_t address = in.skip(1).u32();
    const uint32_t length = in.u32();
    ByteWriter command;
    command.u8(in.u8());
    if (address != kNoAddress) command.u24be(address);
    if (in.u8() != 0) command.u8(0);  // the dummy byte of a fast read
    command.bytes(in.rest());
    if (!in.ok()) return Status::BadLength;
    if (length > kLongestRead) return Status::BadParameter;

    const Bytes data = readAfter(command.written(), length, flash);
    const bool wholePackets = length % InPipe::kPacketSize == 0;
    if (length > 0) pipe.send(data, wholePackets ? InPipe::Ending::EmptyPacket : InPipe::Ending::Nothing);
    return Status::Ok;
}

}  // namespace ksr::sim
