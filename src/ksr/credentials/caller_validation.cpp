#include "ksr/credentials/caller_validation.h"

#include "pal/clock.h"
#include "pal/crypto/cipher.h"
#include "pal/event_log.h"
#include "pal/installation.h"
#include "pal/os/library_entry.h"
#include "pal/os/process.h"
#include "pal/os/time_zone.h"
#include "pal/settings.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr DwordSetting kEnforceCallerValidation{kSensorKey, "enforceCallerValidation", 1};
constexpr int kYearOfGrace = 2010;
constexpr uint32_t kEventCallerValidationOff = 0x80040026;

constexpr std::string_view kSignersKey = R"(SOFTWARE\Kestrune\Signers)";
constexpr StringSetting kVendorSetting{kSignersKey, "Publisher", kTrustedPublisher};
constexpr StringSetting kPartnerSetting{kSignersKey, "Partner", kTrustedPartner};
constexpr BinarySetting kOwnSignerSetting{kSignersKey, "OwnSignerRecord", kOwnSignerRecord};
constexpr BinarySetting kOwnSignerKeySetting{kSignersKey, "OwnSignerKey", kOwnSignerKey};
constexpr BinarySetting kOwnSignerIvSetting{kSignersKey, "OwnSignerIv", kOwnSignerIv};

constexpr size_t kOwnSignerRecordSize = 32;
constexpr size_t kOwnSignerComparedLength = 21;

Result<SecretBytes> ownSignerRecord() {
    SecretBytes record = kOwnSignerSetting.read();
    if (record.size() != kOwnSignerRecordSize) return palFail(PAL_STATUS_NOT_FOUND);
    SecretBytes iv = kOwnSignerIvSetting.readExact();
    PAL_TRY(palCryptoDecrypt(record, kOwnSignerKeySetting.readExact(), iv, PAL_CRYPTO_AES_CBC));
    return record;
}

}  // namespace

PalStatus ksrValidateCaller(const SignerOf& signerOf) {
    if (!ksrCallerValidationEnforced()) return PAL_STATUS_SUCCESS;
    const std::filesystem::path program = palGetModuleFileName();
    if (program.empty()) return palFail(PAL_STATUS_VERIFY_FAILED);
    if (!ksrCheckOwnSigner(palLibraryOwnFile(), signerOf)) return palFail(PAL_STATUS_VERIFY_FAILED);
    if (ksrCheckSignerNames(program, signerOf) == TrustedPublisher::None) return palFail(PAL_STATUS_VERIFY_FAILED);
    return PAL_STATUS_SUCCESS;
}

bool ksrCallerValidationEnforced() {
    const int year = osUtcTime(palTimeGetSeconds()).tm_year + 1900;
    if (year != kYearOfGrace || kEnforceCallerValidation.read() != 0) return true;
    palEventLog(PAL_EVENTLOG_WARNING, kEventCallerValidationOff, "%s", "");
    return false;
}

TrustedPublisher ksrCheckSignerNames(const std::filesystem::path& file, const SignerOf& signerOf) {
    const std::string signer = signerOf(file).valueOr("");
    if (signer.empty()) return TrustedPublisher::None;
    if (signer == kVendorSetting.read()) return TrustedPublisher::Vendor;
    return signer == kPartnerSetting.read() ? TrustedPublisher::Partner : TrustedPublisher::None;
}

bool ksrCheckOwnSigner(const std::filesystem::path& file, const SignerOf& signerOf) {
    const std::string signer = signerOf(file).valueOr("");
    const Result<SecretBytes> record = ownSignerRecord();
    if (signer.empty() || !record.ok()) return false;
    return signer.substr(0, kOwnSignerComparedLength) == palStrInField(slice(*record, 0, kOwnSignerComparedLength));
}

bool ksrIsServiceProcess() { return palProcessIsService(palProcessCurrentId()); }

}  // namespace ksr
