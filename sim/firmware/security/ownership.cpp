#include "sim/firmware/security/ownership.h"

#include "sim/firmware/security/factory_keys.h"
#include "sim/firmware/security/primitives.h"

namespace ksr::sim {
namespace {

constexpr size_t kOwnerKeySize = 32;
constexpr uint16_t kModulusSize = 256;

// Both 4.21 commands begin with u8 length and a field of 64 bytes that holds the owner's key; RESET_OWNERSHIP follows
// it with the reset key. TAKE_OWNERSHIP_EX has u16 flags, two bytes, and the host's modulus.
constexpr size_t kOwnerKeyAt = 2;
constexpr size_t kOwnerKeyField = 64;
constexpr size_t kResetKeyAt = kOwnerKeyAt + kOwnerKeyField;
constexpr size_t kHostModulusAt = 5;

// The owner's key in its field; empty when its length is impossible.
ByteView ownerKeyOf(ByteView request) {
    return ByteReader(slice(request, kOwnerKeyAt, kOwnerKeyField)).bytes(request[1]);
}

}  // namespace

SecurityMode Ownership::mode() const {
    return owned_ || profile_.ownedMode == SecurityMode::None ? profile_.ownedMode : SecurityMode::Unowned;
}

Bytes Ownership::key(std::string_view purpose) const {
    return hmacOf(ByteWriter().bytes(profile_.serial()).u16(generation_).take(), {viewOf(purpose)});
}

Reply Ownership::info() const {
    return ByteWriter().u16(profile_.ownerships).u16(static_cast<uint16_t>(profile_.ownerships - generation_)).take();
}

Reply Ownership::certificate() const {
    constexpr uint32_t kExponent = 65537;
    return ByteWriter()
        .u16(kModulusSize)
        .u32(kExponent)
        .bytes(sensorModulus())
        .bytes(sensorCertificateSignature())
        .take();
}

Status Ownership::begin() {
    if (owned_) return Status::Denied;
    if (generation_ == profile_.ownerships) return Status::NoOwnershipLeft;
    ++generation_;
    owned_ = true;
    return Status::Ok;
}

Reply Ownership::take(ByteView request) {
    if (ownerKeyOf(request).empty()) return Status::BadParameter;
    if (const Status status = begin(); status != Status::Ok) return status;

    ownerKey_ = copyOf(ownerKeyOf(request));
    pairingKey_ = randomBytes(kOwnerKeySize);
    resetKey_ = randomBytes(kOwnerKeySize);
    return joined({pairingKey_, resetKey_});
}

Reply Ownership::takeEx(ByteView request) {
    constexpr uint16_t kNeededFlags = 0x18;  // the host's modulus is given, and the bit that is always set
    if ((loadU16(request, 1) & kNeededFlags) != kNeededFlags) return Status::BadParameter;
    if (const Status status = begin(); status != Status::Ok) return status;

    hostModulus_ = copyOf(slice(request, kHostModulusAt, kModulusSize));
    flash_.blank(0, flash_.size());
    return ByteWriter().u16(kModulusSize).bytes(hostModulus_).take();
}

Reply Ownership::reset(ByteView request) {
    if (!owned_) return Status::Denied;
    if (mode() == SecurityMode::SharedKey) {
        const ByteView resetKey = slice(request, kResetKeyAt, kOwnerKeySize);
        if (!sameBytes(ownerKeyOf(request), ownerKey_) || !sameBytes(resetKey, resetKey_)) return Status::Denied;
    } else {
        flash_.blank(0, flash_.size());
    }
    owned_ = false;
    return Status::Ok;
}

// Erases the first block of a part without small sectors, and keeps the sensor's own part of it.
Reply Ownership::rewritePmSector() {
    if (flash_.size() == 0) return Status::Failed;
    flash_.blank(FlashChip::kSectorSize, FlashChip::kBlockSize - FlashChip::kSectorSize);
    return Status::Ok;
}

}  // namespace ksr::sim
