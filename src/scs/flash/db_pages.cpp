#include "scs/flash/db_pages.h"

#include "pal/crypto/cipher.h"
#include "pal/event_log.h"

namespace ksr {
namespace {

constexpr uint32_t kPageReadFailedEvent = 0xC0030021;
constexpr uint32_t kPageReadBackFailedEvent = 0xC0030022;
constexpr uint32_t kPageDiffersEvent = 0xC0030023;

// Opcode and address; a fast read adds a dummy byte.
constexpr uint32_t kProgramCommandSize = 4;
constexpr uint32_t kFastReadCommandSize = 5;

AesBlock pageIv(uint32_t address) {
    AesBlock iv;
    for (size_t at = 0; at < iv.size(); at += sizeof address) storeU32(iv, at, address);
    return iv;
}

PalStatus logPageFailure(uint32_t event, uint32_t address, PalStatus status) {
    if (status != PAL_STATUS_SUCCESS) {
        palEventLog(PAL_EVENTLOG_ERROR, event, "Address:0x%08X Result:0x%08X", address, status);
    }
    return status;
}

}  // namespace

XksnDbPages::XksnDbPages(ScsSensor& sensor, const SensorDevice& device, ByteView key)
    : sensor_(sensor),
      key_(key),
      blockSize_(device.flash.state.value().part.blockSize),
      sensorEnciphers_(device.securityMode == ScsSecurityMode::Mode3) {}

bool XksnDbPages::isProtected(uint32_t address) const {
    return (sensorEnciphers_ || !key_.empty()) && address % blockSize_ != 0;
}

PalStatus XksnDbPages::decode(uint32_t address, ByteSpan page) const {
    PAL_TRY(xksnDbPageCipher(address, page, Way::FromFlash));
    recogniseBlank(address, page);
    return PAL_STATUS_SUCCESS;
}

PalStatus XksnDbPages::xksnFlashReadPageChecked(uint32_t address, ByteSpan page) const {
    PAL_TRY(logPageFailure(kPageReadFailedEvent, address, readAndDecipher(address, page)));
    recogniseBlank(address, page);
    return PAL_STATUS_SUCCESS;
}

PalStatus XksnDbPages::xksnFlashProgramPageVerified(uint32_t address, ByteView page) const {
    SecretBytes stored = secretCopyOf(page);
    PAL_TRY(xksnDbPageCipher(address, stored, Way::ToFlash));
    PAL_TRY(xksnFlashProgramPart(sensor_, address, stored, protectionOf(address, Way::ToFlash)));

    PAL_TRY(logPageFailure(kPageReadBackFailedEvent, address, readAndDecipher(address, stored)));
    if (sameBytes(stored, page)) return PAL_STATUS_SUCCESS;
    palEventLog(PAL_EVENTLOG_ERROR, kPageDiffersEvent, "Address:0x%08X", address);
    return palFail(FSS_STATUS_VERIFY_FAILED);
}

ScsSpiProtection XksnDbPages::protectionOf(uint32_t address, Way way) const {
    if (!isProtected(address)) return {};
    const uint32_t command = way == Way::ToFlash ? kProgramCommandSize : kFastReadCommandSize;
    return {.operation = static_cast<uint8_t>(way),
            .iv = pageIv(address),
            .length = kFlashPageSize - kClearSize,
            .position = static_cast<uint16_t>(command + kClearSize)};
}

PalStatus XksnDbPages::xksnDbPageCipher(uint32_t address, ByteSpan page, Way way) const {
    if (key_.empty() || !isProtected(address)) return PAL_STATUS_SUCCESS;
    AesBlock iv = pageIv(address);
    const ByteSpan body = page.subspan(kClearSize);
    return way == Way::ToFlash ? palCryptoEncrypt(body, key_, iv, PAL_CRYPTO_AES_CBC)
                               : palCryptoDecrypt(body, key_, iv, PAL_CRYPTO_AES_CBC);
}

PalStatus XksnDbPages::readAndDecipher(uint32_t address, ByteSpan page) const {
    const XksnFlashExchange read{.opcode = FlashOpcode::FastRead,
                                 .address = address,
                                 .dummyBytes = 1,
                                 .readLength = kFlashPageSize,
                                 .protection = protectionOf(address, Way::FromFlash)};
    PAL_TRY_ASSIGN(const SecretBytes stored, xksnFlashCommand(sensor_, read));
    storeBytes(page, 0, stored);
    return xksnDbPageCipher(address, page, Way::FromFlash);
}

// Erased flash deciphers to noise.
void XksnDbPages::recogniseBlank(uint32_t address, ByteSpan page) const {
    if (isProtected(address) && xksnIsErased(page.first(kClearSize))) std::ranges::fill(page, kErasedFlashByte);
}

}  // namespace ksr
