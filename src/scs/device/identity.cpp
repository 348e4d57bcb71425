#include "scs/device/identity.h"

#include "pal/settings.h"
#include "pal/text.h"
#include "scs/device/module_tables.h"

namespace ksr {
namespace {

struct ProductRange {
    uint32_t first;
    uint32_t last;
    ScsChipFamily family;
};

constexpr ProductRange kProducts[] = {
    {5, 9, ScsChipFamily::Sorvix},   {16, 34, ScsChipFamily::SorvixTulmar}, {48, 49, ScsChipFamily::Sorvix},
    {60, 61, ScsChipFamily::Sorvix}, {63, 63, ScsChipFamily::Sorvix},       {80, 80, ScsChipFamily::Pelmo},
};

constexpr size_t kShortestVersionRecord = 22;
constexpr size_t kVersionRecordSize = 36;

const char* productName(const ScsFirmwareVersion& version) {
    if (version.isTulmar()) return "Tulmar";
    switch (version.firmwareType) {
        case 1:
        case 3:
        case 4: return "Sorvix";
        case 20: return "Ulth";
        default: return "Unknown";
    }
}

}  // namespace

ScsChipFamily scsChipFamilyLookup(uint32_t productId) {
    for (const ProductRange& range : kProducts) {
        if (productId >= range.first && productId <= range.last) return range.family;
    }
    return ScsChipFamily::None;
}

std::optional<ScsFirmwareVersion> scsParseFirmwareVersion(ByteView reply) {
    if (reply.size() < kShortestVersionRecord) return std::nullopt;
    const Bytes record = ByteWriter().bytes(reply).padTo(kVersionRecordSize).take();
    ByteReader reader(record);
    return ScsFirmwareVersion{
        .firstWord = reader.u32(),
        .build = reader.u32(),
        .major = reader.u8(),
        .minor = reader.u8(),
        .romFlag = reader.u8(),
        .firmwareType = reader.u8(),
        .byte12 = reader.u8(),
        .releaseFlag = reader.u8(),
        .flags = reader.u8(),
        .patchLevel = reader.u8(),
        .identity = reader.array<6>(),
        .securityMode = reader.u8(),
        .ownerKeyFlags = reader.u8(),
        .byte35 = record[35],
        .word32 = loadU16(record, 32),
    };
}

std::string scsFormatVersionText(const ScsFirmwareVersion& version, uint32_t flexId) {
    std::string text =
        palFormat("%02u.%02u.%02u.%04u %s%s %s", version.major, version.minor, version.patchLevel, version.build,
                  productName(version), version.releaseFlag == 0 ? "*" : "", version.romFlag == 1 ? "ROM" : "Unknown");
    if (const std::optional<std::string_view> module = scsFlexIdModuleName(flexId)) {
        text.append(" [").append(*module).append("]");
    }
    return text.substr(0, kLongestVersionText);
}

std::string scsSensorIdentityKey(const ScsSensorIdentity& identity) {
    return std::string(kSensorKey) + '\\' + palToHex(identity);
}

}  // namespace ksr
