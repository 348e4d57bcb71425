/*
 * Finds the kind of sensor by two routes: a search of a device table by vendor and product range,
 * or the product identifier of an ANSI record. Both answer 0 for a device they don't know, while
 * an identifier without an owner gives nothing at all.
 */
#include "mss/matchers/ksrqz/extract/capture_device.h"

namespace ksr::m3 {
namespace {

// Our own product identifiers from here on carry the kind in their last byte.
constexpr uint32_t kKindProducts = 0x00E7FE00;

struct KnownProduct {
    uint16_t owner;
    std::optional<uint16_t> type;  // or any
    SensorKindCode kind;
};

constexpr KnownProduct kKnownProducts[] = {{0x0012, 0x0100, 175}, {0x0012, 0x0300, 165}, {0x0042, std::nullopt, 191}};

constexpr SensorKindCode kSwipeSensors[] = {7, 9, 168, 169, 175, 176, 177, 180, 190, 191, 196, 200, 201, 210};

}  // namespace

SensorKindCode lookupSensorKind(uint64_t deviceId, CaptureDeviceTable table) {
    const auto product = static_cast<uint32_t>(deviceId);
    for (const CaptureDevice& device : table) {
        // Ranges include both ends, and the first entry that fits wins, so order matters where
        // ranges overlap.
        if (device.vendor == deviceId >> 32 && product >= device.firstProduct && product <= device.lastProduct) {
            return device.kind;
        }
    }
    return 0;
}

std::optional<SensorKindCode> sensorKindFromProductId(uint32_t productId, uint16_t deviceId) {
    // Example: 0x00E7FEAF gives 0xAF, which is 175.
    if ((productId & ~0xFFu) == kKindProducts) return static_cast<SensorKindCode>(productId);
    const uint32_t owner = productId >> 16;
    if (owner == 0) return std::nullopt;

    uint32_t type = productId & 0xFFFF;
    // Example: for owner 0x0012, a type of 0 with device identifier 0x8100 becomes type 0x100,
    // which is kind 175.
    if (type == 0) type = deviceId & 0xFFF;  // the top four bits are certification flags
    for (const KnownProduct& known : kKnownProducts) {
        if (known.owner == owner && (!known.type || *known.type == type)) return known.kind;
    }
    return 0;
}

bool isSwipeSensor(SensorKindCode kind) { return std::ranges::count(kSwipeSensors, kind) > 0; }

}  // namespace ksr::m3
