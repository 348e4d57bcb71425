// The pre-boot image, which a machine's firmware loads from the sensor's flash: a header of one page, and a body.
// docs/sensor-flash.md has the header. Any thread.
#pragma once

#include "scs/flash/areas.h"

namespace ksr {

inline constexpr size_t kPreBootVersionAt = 31;  // a u32 of the header

// Whether that page begins with either of an image's two tags.
bool scsBeginsPreBootImage(ByteView page);

struct ScsEfiImageInfo {
    uint32_t size;
    uint32_t id;  // of its resource in the library that ships it
};
// The image that goes with the sensor's firmware. PAL_STATUS_NOT_SUPPORTED when none does.
Result<ScsEfiImageInfo> scsSensorGetEfiImageInfo(const ScsSensor& sensor);

// KSR_STATUS_FLASH_MISMATCH when the flash holds no image whose checksums are right.
Result<uint32_t> scsSensorGetEfiImageVersion(ScsSensor& sensor);

enum class ScsEfiImageState : uint32_t { Same = 0, Damaged = 1, OtherVersion = 2 };
// How the stored image compares with the one that has that header.
Result<ScsEfiImageState> scsSensorCheckFlashImage(ScsSensor& sensor, ByteView referenceHeader);

// Programs the image at the start of its area, after erasing all of that if `erase`, and reads it back:
// KSR_STATUS_FLASH_MISMATCH. PAL_STATUS_INVALID_PARAMETER when it is empty or does not fit, or when a database that
// takes up the whole flash is open.
PalStatus xksnEfiImageWrite(ScsSensor& sensor, ByteView image, bool erase);
// The same as a task. The image must outlive it.
ScsTask<PalStatus> xksnTaskEfiImageWrite(ScsTaskLink& link, ByteView image, bool erase);

// These two take the image from its library, and fail as palSensorGetEfiImage does, or with KSR_STATUS_NO_FLASH.
// For a flash that was just erased.
PalStatus scsSensorUpdateEfiImage(ScsSensor& sensor);
ScsTask<PalStatus> scsTaskUpdateEfiImage(ScsTaskLink& link);
// Replaces the stored image unless it is the same, and tells what it was.
Result<ScsEfiImageState> scsSensorUpdateFirmware(ScsSensor& sensor);

// Values that change one bit of a header byte; any other replaces the byte.
inline constexpr uint8_t kFlashHeaderSetSwitch = 0x08;
inline constexpr uint8_t kFlashHeaderClearSwitch = 0xF7;

// Gives one byte of the flash's first page, after changing it if there is a `value`. That rewrites the first erase
// block, and is KSR_STATUS_FLASH_MISMATCH when it has read back different three times. Where the page is no image's
// header, every byte reads 0 and none can be changed (KSR_STATUS_FLASH_NOT_FORMATTED).
Result<uint8_t> scsSensorAccessFlashHeaderByte(ScsSensor& sensor, uint8_t offset,
                                               std::optional<uint8_t> value = std::nullopt);

}  // namespace ksr
