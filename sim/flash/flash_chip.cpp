/*
 * Answers the bytes clocked into a simulated serial flash, whose array, write latch and busy state
 * live in memory. exchange() decodes the opcode and address and hands them to read(), program() or
 * erase(). The last two go through beginOperation(), which uses up the latch, starts the busy
 * period and applies a planned power cut. Busy time is measured in status reads, not by a clock.
 * The private methods count on exchange() to hold mutex_.
 */
#include "sim/flash/flash_chip.h"

namespace ksr::sim {
namespace {

enum class Opcode : uint8_t {
    PageProgram = 0x02,
    Read = 0x03,
    WriteDisable = 0x04,
    ReadStatus = 0x05,
    WriteEnable = 0x06,
    FastRead = 0x0B,
    SectorErase = 0x20,
    JedecId = 0x9F,
    LegacyId = 0xAB,
    ChipErase = 0xC7,
    BlockErase = 0xD8,
};

constexpr uint8_t kErased = 0xFF;
constexpr uint8_t kUndriven = 0xFF;
constexpr uint8_t kBusyBit = 0x01;
constexpr uint8_t kWriteEnabledBit = 0x02;
constexpr size_t kAddressedSize = 4;  // the opcode and 24 bits
constexpr unsigned kProgramBusyReads = 1;
constexpr unsigned kEraseBusyReads = 2;

ByteSpan after(Bytes& bytes, size_t count) { return ByteSpan(bytes).subspan(std::min(count, bytes.size())); }

}  // namespace

FlashChip::FlashChip(const FlashPart& part) : part_(part), cells_(part.size, kErased) {}

Bytes FlashChip::exchange(ByteView sent) {
    const std::lock_guard lock(mutex_);
    Bytes received(sent.size(), kUndriven);
    // An empty socket has to leave here, as its size of 0 would be the divisor below.
    if (sent.empty() || cells_.empty() || !powered_) return received;

    ByteReader in(sent);
    const Opcode opcode{in.u8()};
    const uint32_t address = in.u24be() % part_.size;
    // While the chip is busy, every other command is dropped, WriteEnable too. Of the commands,
    // only a status read counts busyReads_ down, so a caller must poll before its next one.
    if (opcode != Opcode::ReadStatus && (busyReads_ > 0 || stuckBusy_)) return received;

    // An erase counts only when the chip is deselected right after its last byte.
    const bool endsAtAddress = sent.size() == kAddressedSize;
    switch (opcode) {
        // One exchange takes one status however many bytes it clocks, so a long read repeats the
        // same value and shortens the wait by one.
        case Opcode::ReadStatus: std::ranges::fill(after(received, 1), takeStatus()); break;
        case Opcode::WriteEnable: writeEnabled_ = true; break;
        case Opcode::WriteDisable: writeEnabled_ = false; break;
        case Opcode::Read: read(address, after(received, kAddressedSize)); break;
        case Opcode::FastRead: read(address, after(received, kAddressedSize + 1)); break;
        case Opcode::LegacyId: std::ranges::fill(after(received, kAddressedSize), part_.legacyId); break;
        case Opcode::JedecId:
            std::copy_n(part_.jedecId.begin(), std::min(part_.jedecId.size(), sent.size() - 1), received.begin() + 1);
            break;
        case Opcode::PageProgram:
            if (!in.atEnd()) program(address, in.rest());
            break;
        case Opcode::SectorErase:
            if (endsAtAddress && part_.hasSectors) erase(address, kSectorSize);
            break;
        case Opcode::BlockErase:
            if (endsAtAddress) erase(address, kBlockSize);
            break;
        case Opcode::ChipErase: erase(0, part_.size); break;
    }
    return received;
}

uint8_t FlashChip::takeStatus() {
    // The state is sampled before the count drops: after an erase, two reads give 0x01 and the
    // third 0x00.
    const bool busy = busyReads_ > 0 || stuckBusy_;
    if (busyReads_ > 0) --busyReads_;
    return (busy ? kBusyBit : 0) | (writeEnabled_ ? kWriteEnabledBit : 0);
}

void FlashChip::read(uint32_t address, ByteSpan out) const {
    for (uint8_t& byte : out) byte = cells_[address++ % part_.size];
}

void FlashChip::program(uint32_t address, ByteView data) {
    // The data wraps within the page's buffer, where a later byte replaces an earlier one.
    const size_t replaced = data.size() - std::min<size_t>(data.size(), kPageSize);
    const size_t done = beginOperation(data.size() - replaced, kProgramBusyReads);
    const uint32_t page = address - address % kPageSize;
    // 0x20 bytes at 0x1F0 fill 0x1F0 to 0x1FF, then 0x100 to 0x10F. Programming can only clear
    // bits, so 0x0F over 0xF0 leaves 0x00 until an erase.
    for (size_t i = replaced; i < replaced + done; ++i) cells_[page + (address + i) % kPageSize] &= data[i];
}

// Any address within the unit will do: 0x12345 erases the sector from 0x12000. If power is cut,
// only the first half turns to 0xFF.
void FlashChip::erase(uint32_t address, uint32_t unit) {
    const size_t done = beginOperation(unit, kEraseBusyReads);
    const uint32_t start = address - address % unit;
    std::ranges::fill(mutableSlice(cells_, start, done), kErased);
    for (auto worn = wornOut_.lower_bound(start); worn != wornOut_.end() && *worn < start + done; ++worn) {
        cells_[*worn] = 0;
    }
}

// Gives how many of the `length` bytes the operation will reach.
size_t FlashChip::beginOperation(size_t length, unsigned busyReads) {
    if (!writeEnabled_) return 0;
    writeEnabled_ = false;
    busyReads_ = busyReads;
    powered_ = ++operations_ != cutAt_;
    return powered_ ? length : length / 2;
}

void FlashChip::cutPowerAt(size_t operation) {
    const std::lock_guard lock(mutex_);
    // After 3 operations, 1 gives 4, which the next one reaches. 0 gives 3, which has already
    // passed, so no cut comes.
    cutAt_ = operations_ + operation;
}

bool FlashChip::powered() const {
    const std::lock_guard lock(mutex_);
    return powered_;
}

void FlashChip::powerOn() {
    const std::lock_guard lock(mutex_);
    powered_ = true;
    writeEnabled_ = false;
    busyReads_ = 0;
}

void FlashChip::stickBusy(bool stuck) {
    const std::lock_guard lock(mutex_);
    stuckBusy_ = stuck;
}

void FlashChip::wearOut(uint32_t address) {
    const std::lock_guard lock(mutex_);
    if (cells_.empty()) return;
    wornOut_.insert(address % part_.size);
    cells_[address % part_.size] = 0;
}

size_t FlashChip::operations() const {
    const std::lock_guard lock(mutex_);
    return operations_;
}

Bytes FlashChip::peek(uint32_t address, size_t length) const {
    const std::lock_guard lock(mutex_);
    return copyOf(slice(cells_, address, length));
}

void FlashChip::poke(uint32_t address, ByteView data) {
    const std::lock_guard lock(mutex_);
    storeBytes(cells_, address, data);
}

// Takes no lock here, because poke() takes mutex_, which cannot be locked twice.
void FlashChip::blank(uint32_t address, size_t length) { poke(address, Bytes(length, kErased)); }

}  // namespace ksr::sim
