/*
 * Checks a patch image against the security mode and records its type, which is what offer() goes
 * by. An image is a tag, a header with its length, and a body; in SharedKey mode that body is a
 * second such image.
 */
#include "sim/firmware/patches.h"

#include <optional>

#include "sim/firmware/security/primitives.h"

namespace ksr::sim {
namespace {

constexpr std::string_view kMakerHeader = "KSNP";

// A host needs these before it can read its pairing key, or when it has lost it.
constexpr uint32_t kOpenTypes = kBasePatch | kOwnershipPatch | kFlashPatch | kStartPatch;

struct Signed {
    ByteView header;
    ByteView body;
};

std::optional<Signed> split(ByteView image) {
    constexpr uint16_t kHeaderTag = 2;
    ByteReader in(image);
    if (in.u16() != kHeaderTag) return std::nullopt;
    const Signed parts{in.bytes(in.u16()), in.rest()};
    return in.ok() ? std::optional(parts) : std::nullopt;
}

}  // namespace

Reply Patches::load(ByteView image) {
    std::optional<Signed> parts = split(image);
    bool fromOwner = true;
    if (parts && mode_ == SecurityMode::SharedKey) {
        // A wrong HMAC does not end the load: it only narrows what may be loaded to kOpenTypes.
        fromOwner = sameBytes(parts->header, hmacOf(ownership_.pairingKey(), {parts->body}));
        parts = split(parts->body);
    }
    if (!parts) return Status::BadPatch;

    // Goes back in the reply; a later load of the same body accepts it in place of kMakerHeader
    // while the key stays the same.
    const Bytes slotHeader =
        mode_ == SecurityMode::Certificate ? hmacOf(ownership_.key("patches"), {parts->body}) : Bytes();
    const bool fromSlot = !slotHeader.empty() && sameBytes(parts->header, slotHeader);
    if (!fromSlot && textOf(parts->header) != kMakerHeader) return Status::BadPatch;

    ByteReader body(parts->body);
    const Patch patch{body.u32(), body.u8()};
    if (!body.ok() || patch.type == 0 || (!fromOwner && (patch.type & ~kOpenTypes) != 0)) return Status::BadPatch;

    // These leave loaded_ alone, and unload() does not take them back.
    if (patch.type == kStartPatch || patch.type == kOwnershipExPatch) {
        ranOnce_ |= patch.type;
    } else {
        loaded_ = patch;
    }
    return slotHeader;
}

Reply Patches::unload() {
    if (loaded_.type == 0) return Status::NoPatchLoaded;
    loaded_ = {};
    return Status::Ok;
}

}  // namespace ksr::sim
