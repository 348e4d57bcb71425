#include "sim/firmware/patches.h"

#include <optional>

namespace ksr::sim {
namespace {

constexpr std::string_view kMakerHeader = "KSNP";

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
    const std::optional<Signed> parts = split(image);
    if (!parts || textOf(parts->header) != kMakerHeader) return Status::BadPatch;
    ByteReader body(parts->body);
    const Patch patch{body.u32(), body.u8()};
    if (!body.ok() || patch.type == 0) return Status::BadPatch;

    if (patch.type == kStartPatch || patch.type == kOwnershipExPatch) {
        ranOnce_ |= patch.type;
    } else {
        loaded_ = patch;
    }
    return Status::Ok;
}

Reply Patches::unload() {
    if (loaded_.type == 0) return Status::NoPatchLoaded;
    loaded_ = {};
    return Status::Ok;
}

}  // namespace ksr::sim
