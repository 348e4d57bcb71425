#include "sim/firmware/flash_port.h"

#include "sim/firmware/security/primitives.h"

namespace ksr::sim {
namespace {

constexpr uint32_t kLongestRead = 1 << 24;

// Where the bytes for the chip begin in each request; the fields before them are read in order, the rest is reserved.
constexpr size_t kSpiTransferDataAt = 35;
constexpr size_t kFastReadCommandAt = 115;
constexpr uint16_t kProgramsFlash = 1;  // SPI_TRANSFER's direction; anything else reads

// What the chip says in the `length` bytes after a command.
Bytes readAfter(ByteView command, size_t length, FlashChip& flash) {
    const Bytes received = flash.exchange(ByteWriter().bytes(command).fill(length).take());
    return copyOf(ByteView(received).last(length));
}

}  // namespace

// In mode 3 a part of the exchange may be named, which is then kept enciphered in the flash.
Reply spiTransfer(ByteView request, FlashChip& flash, const Ownership& ownership) {
    ByteReader in(request);
    const ByteView iv = in.skip(1).bytes(kCipherBlock);
    const uint32_t protectedLength = in.u32();
    const uint32_t length = in.u32();
    const uint16_t protectedAt = in.u16();
    const bool programs = in.u16() == kProgramsFlash;
    Bytes sent = copyOf(in.seek(kSpiTransferDataAt).bytes(length));
    if (!in.ok() || !in.atEnd()) return Status::BadLength;
    if (protectedLength == 0) return flash.exchange(sent);

    if (ownership.mode() != SecurityMode::SharedKey) return Status::Denied;
    if (!fitsWithin(protectedAt, protectedLength, length) || protectedLength % kCipherBlock != 0) {
        return Status::BadParameter;
    }
    Aes cipher = cbc(ownership.key("pages"), iv);
    if (programs) storeBytes(sent, protectedAt, cipher.encrypt(slice(sent, protectedAt, protectedLength)));
    Bytes received = flash.exchange(sent);
    if (!programs) storeBytes(received, protectedAt, cipher.decrypt(slice(received, protectedAt, protectedLength)));
    return received;
}

Reply spiSlaveFastRead(ByteView request, FlashChip& flash, InPipe& pipe) {
    ByteReader in(request);
    const uint32_t commandLength = in.skip(1).u32();
    const uint32_t length = in.u32();
    const ByteView command = in.seek(kFastReadCommandAt).bytes(commandLength);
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
