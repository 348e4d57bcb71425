#include "scs/flash/pre_boot.h"

#include "pal/crypto/checksum.h"
#include "pal/device/efi_image.h"
#include "scs/flash/erase.h"
#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr std::string_view kImageTag = "_RUZ";
constexpr std::string_view kOtherImageTag = "_NEH";
constexpr std::string_view kOemWithShortChecksum = "Omvo";  // it leaves the header's last byte out

// In the header.
constexpr size_t kOemTagAt = 4;
constexpr size_t kBodyLengthAt = 35;
constexpr size_t kBodyChecksumAt = 39;
constexpr size_t kHeaderChecksumAt = 92;

constexpr uint32_t kEfiImageId = 200;
constexpr uint32_t kSmallEfiImageSize = 0x10000;

constexpr int kHeaderWriteAttempts = 3;

std::optional<uint32_t> efiImageSizeFor(const ScsFirmwareVersion& version, uint32_t productId) {
    if (version.is(4, 21) || version.is(4, 30)) return kFlashLayoutB.efiSize;
    if (version.is(4, 40) || (version.is(4, 60) && (productId == 61 || productId == 63))) return kFlashLayoutA.efiSize;
    if (version.is(6, 0)) return kSmallEfiImageSize;
    return std::nullopt;
}

Result<Bytes> readEfiArea(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    Bytes area(xksnFlashLayoutOf(*device).efiSize);
    PAL_TRY(xksnFlashReadHeader(sensor, area));
    return area;
}

bool checksumsHold(ByteView area, size_t checkedHeaderLength) {
    const uint32_t bodyLength = loadU32(area, kBodyLengthAt);
    return palCryptoCrc32(area.first(checkedHeaderLength)) == loadU32(area, kHeaderChecksumAt) &&
           fitsWithin(kFlashPageSize, bodyLength, area.size()) &&
           palCryptoCrc32(slice(area, kFlashPageSize, bodyLength)) == loadU32(area, kBodyChecksumAt);
}

Result<Bytes> shippedEfiImage(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsEfiImageInfo info, scsSensorGetEfiImageInfo(sensor));
    PAL_TRY_ASSIGN(const uint32_t flashSize, scsSensorGetFlashSize(sensor));
    if (flashSize == 0) return palFail(KSR_STATUS_NO_FLASH);
    Bytes image(info.size);
    PAL_TRY(palSensorGetEfiImage("#" + std::to_string(info.id), image));
    return image;
}

// Where the area shares the chip's smallest erase unit with the partition area, the firmware has to erase the two.
PalStatus eraseEfiArea(ScsSensor& sensor, const XksnFlashLayout& layout, const XksnFlashPart& part) {
    const uint32_t end = std::min(layout.efiOffset + layout.efiSize, part.size);
    if (layout.efiOffset % part.sectorSize == 0) {
        return xksnFlashEraseRange(sensor, layout.efiOffset, end - layout.efiOffset);
    }
    PAL_TRY(xksnPartitionAreaRewrite(sensor, scsTaskRewritePmSector));
    return xksnFlashEraseRange(sensor, part.blockSize, end - part.blockSize);
}

ScsTask<PalStatus> eraseEfiArea(ScsTaskLink& link, const XksnFlashLayout& layout, XksnFlashPart part) {
    const uint32_t end = std::min(layout.efiOffset + layout.efiSize, part.size);
    if (layout.efiOffset % part.sectorSize == 0) {
        co_return co_await xksnTaskFlashEraseRange(link, layout.efiOffset, end - layout.efiOffset);
    }
    PAL_CO_TRY(co_await xksnTaskPartitionAreaRewrite(link, scsTaskRewritePmSector));
    co_return co_await xksnTaskFlashEraseRange(link, part.blockSize, end - part.blockSize);
}

// Gives the chip, if the image may go into it, once it has been identified. Where the image goes must hold no
// database, open or closed: on a chip without room for both, the volume begins where the image would, and writing it
// would lose every user.
Result<XksnFlashPart> beginEfiWrite(SensorDevice& device, size_t length, bool holdsOther) {
    XksnFlashState& state = *device.flash.state;
    const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
    const bool fits = length != 0 && length <= layout.efiSize && fitsWithin(layout.efiOffset, length, state.part.size);
    const bool open = xksnDeviceAreaIsOpen(device, XksnArea::Database) && state.area(XksnArea::Database).offset == 0;
    if (!fits || open || holdsOther) return palFail(PAL_STATUS_INVALID_PARAMETER);
    device.security.preBootImageVersion.reset();
    return state.part;
}

// Whatever else is there is not to be written over.
bool holdsOtherThanImage(ByteView firstPage) {
    return !xksnIsPageErased(firstPage) && !scsBeginsPreBootImage(firstPage);
}

uint8_t headerByteAfter(uint8_t present, uint8_t value) {
    if (value == kFlashHeaderSetSwitch) return present | value;
    return value == kFlashHeaderClearSwitch ? present & value : value;
}

PalStatus rewriteHeaderByte(ScsSensor& sensor, uint8_t offset, uint8_t wanted) {
    PAL_TRY_ASSIGN(const uint32_t blockSize, xksnFlashGetBlockSize(sensor));
    Bytes block(blockSize), readBack(blockSize);
    PAL_TRY(xksnFlashReadPages(sensor, 0, block));
    block[offset] = wanted;
    for (int attempt = 0; attempt < kHeaderWriteAttempts; ++attempt) {
        PAL_TRY(xksnFlashEraseBlock(sensor, 0));
        PAL_TRY(xksnFlashWriteImage(sensor, 0, block));
        PAL_TRY(xksnFlashReadPages(sensor, 0, readBack));
        if (readBack == block) return PAL_STATUS_SUCCESS;
    }
    return palFail(KSR_STATUS_FLASH_MISMATCH);
}

Result<uint8_t> accessHeaderByte(ScsSensor& sensor, uint8_t offset, std::optional<uint8_t> value) {
    PAL_TRY_ASSIGN(const SecretBytes page, xksnFlashReadPage(sensor, 0));
    if (!textOf(page).starts_with(kImageTag)) {
        if (value) return palFail(KSR_STATUS_FLASH_NOT_FORMATTED);
        return uint8_t{0};
    }
    const uint8_t wanted = value ? headerByteAfter(page[offset], *value) : page[offset];
    if (wanted != page[offset]) PAL_TRY(rewriteHeaderByte(sensor, offset, wanted));
    return wanted;
}

}  // namespace

bool scsBeginsPreBootImage(ByteView page) {
    return textOf(page).starts_with(kImageTag) || textOf(page).starts_with(kOtherImageTag);
}

Result<ScsEfiImageInfo> scsSensorGetEfiImageInfo(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    const std::optional<ScsFirmwareVersion> version = device->version.get();
    if (!version) return palFail(PAL_STATUS_NULL_ARGUMENT);
    const std::optional<uint32_t> size = efiImageSizeFor(*version, device->driverInfo.get().productId);
    if (!size) return palFail(PAL_STATUS_NOT_SUPPORTED);
    return ScsEfiImageInfo{*size, kEfiImageId};
}

Result<uint32_t> scsSensorGetEfiImageVersion(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const Bytes area, readEfiArea(sensor));
    const bool shortChecksum = textOf(area).substr(kOemTagAt).starts_with(kOemWithShortChecksum);
    if (!checksumsHold(area, shortChecksum ? kHeaderChecksumAt - 1 : kHeaderChecksumAt)) {
        return palFail(KSR_STATUS_FLASH_MISMATCH);
    }
    return loadU32(area, kPreBootVersionAt);
}

Result<ScsEfiImageState> scsSensorCheckFlashImage(ScsSensor& sensor, ByteView referenceHeader) {
    if (referenceHeader.size() < kFlashPageSize) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const Bytes area, readEfiArea(sensor));
    if (!checksumsHold(area, kHeaderChecksumAt)) return ScsEfiImageState::Damaged;
    const bool same = loadU32(area, kHeaderChecksumAt) == loadU32(referenceHeader, kHeaderChecksumAt);
    return same ? ScsEfiImageState::Same : ScsEfiImageState::OtherVersion;
}

PalStatus xksnEfiImageWrite(ScsSensor& sensor, ByteView image, bool erase) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    const XksnFlashLayout& layout = xksnFlashLayoutOf(*device);
    PAL_TRY_ASSIGN(const SecretBytes first, xksnFlashReadPage(sensor, layout.efiOffset));
    const bool holdsOther = holdsOtherThanImage(first);
    const auto begin = [&](SensorDevice& bound) -> Result<XksnFlashPart> {
        PAL_TRY(xksnFlashStateCreate(sensor));
        return beginEfiWrite(bound, image.size(), holdsOther);
    };
    PAL_TRY_ASSIGN(const XksnFlashPart part, scsOnDevice(sensor, begin));

    // Each erase and page in a body of its own, so that other work gets its turn.
    if (erase) PAL_TRY(eraseEfiArea(sensor, layout, part));
    PAL_TRY(xksnFlashWriteImage(sensor, layout.efiOffset, image));
    PAL_TRY_ASSIGN(const bool written, xksnFlashHolds(sensor, layout.efiOffset, image));
    return written ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_FLASH_MISMATCH);
}

ScsTask<PalStatus> xksnTaskEfiImageWrite(ScsTaskLink& link, ByteView image, bool erase) {
    const XksnFlashLayout& layout = xksnFlashLayoutOf(link.device());
    PAL_CO_TRY_ASSIGN(const SecretBytes first, co_await xksnTaskFlashReadPage(link, layout.efiOffset));
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    PAL_CO_TRY_ASSIGN(const XksnFlashPart part, beginEfiWrite(link.device(), image.size(), holdsOtherThanImage(first)));

    if (erase) PAL_CO_TRY(co_await eraseEfiArea(link, layout, part));
    PAL_CO_TRY(co_await xksnTaskFlashWriteImage(link, layout.efiOffset, image));
    PAL_CO_TRY_ASSIGN(const bool written, co_await xksnTaskFlashHolds(link, layout.efiOffset, image));
    co_return written ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_FLASH_MISMATCH);
}

PalStatus scsSensorUpdateEfiImage(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const Bytes image, shippedEfiImage(sensor));
    return xksnEfiImageWrite(sensor, image, false);
}

ScsTask<PalStatus> scsTaskUpdateEfiImage(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const Bytes image, shippedEfiImage(link.sensor()));
    co_return co_await xksnTaskEfiImageWrite(link, image, false);
}

Result<ScsEfiImageState> scsSensorUpdateFirmware(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const Bytes image, shippedEfiImage(sensor));
    PAL_TRY_ASSIGN(const ScsEfiImageState stored, scsSensorCheckFlashImage(sensor, image));
    if (stored != ScsEfiImageState::Same) PAL_TRY(xksnEfiImageWrite(sensor, image, true));
    return stored;
}

Result<uint8_t> scsSensorAccessFlashHeaderByte(ScsSensor& sensor, uint8_t offset, std::optional<uint8_t> value) {
    if (scsSensorCheck(sensor) != PAL_STATUS_SUCCESS) return palFail(KSR_STATUS_UNKNOWN_SENSOR);
    if (!scsSensorUsesSelectiveSuspend(sensor)) return accessHeaderByte(sensor, offset, value);

    PAL_TRY_ASSIGN(const Millis idleTime, scsSensorGetSelectiveSuspendTimeout(sensor));
    palTolerate(scsSensorDisableSelectiveSuspend(sensor));
    const Result<uint8_t> byte = accessHeaderByte(sensor, offset, value);
    palTolerate(scsSensorEnableSelectiveSuspend(sensor, idleTime));
    return byte;
}

}  // namespace ksr
