// Time-based one-time passwords (RFC 6238) from a seed that only the sensor can read. Any thread; the calls on a sensor
// block. ksr/otp.h tells the sizes and the statuses.
#pragma once

#include <string>

#include "ksr/otp.h"
#include "pal/settings.h"
#include "scs/sensor.h"

namespace ksr {

inline constexpr std::string_view kOtpKey = R"(SOFTWARE\Kestrune\VIP)";
inline constexpr DwordSetting kOtpTestMode{kOtpKey, "vipEnableTest", 0};

struct OtpTiming {
    uint32_t start = 0;  // seconds since 1970
    uint32_t step = 0;   // seconds
    uint32_t drift = 0;  // only kept
};

// What the sensor makes of a provisioned seed, which only that sensor can read again.
inline constexpr size_t kWrappedSeedSize = 48;

// What the application keeps between passwords.
struct KsrOtpCredential {
    std::array<uint8_t, kWrappedSeedSize> wrappedSeed{};
    std::array<uint8_t, KSR_OTP_DIGEST_SIZE> digest{};
    OtpTiming timing;

    static Result<KsrOtpCredential> parse(ByteView record);
    Bytes bytes() const;
};

// The dynamic truncation of RFC 4226. PAL_STATUS_INVALID_PARAMETER unless the digest has 20 or 32 bytes.
Result<uint32_t> ksrOtpTruncate(ByteView digest, unsigned digits);

// The six digits for the present time.
Result<std::string> ksrExVIPGetOTP(ScsSensor& sensor, ByteView credentialRecord);

inline bool isOtpType(uint8_t type) { return type == KSR_OTP_SHA1 || type == KSR_OTP_SHA256; }
inline bool isOtpKind(uint8_t kind) { return kind == KSR_OTP_AES128 || kind == KSR_OTP_AES256; }

// A block that is shorter than its field is filled up with zeros.
struct OtpSeed {
    uint8_t kind = KSR_OTP_AES128;
    uint8_t type = KSR_OTP_SHA1;
    ByteView nonce;
    ByteView timestamp;
    ByteView enciphered;
    ByteView digest;
    OtpTiming timing;
};
Result<KsrOtpCredential> ksrExVIPProvisionOTPSeed(ScsSensor& sensor, const OtpSeed& seed);

// What proves to the provisioning service that a genuine sensor asks.
struct OtpAuthData {
    std::string applicationId;
    SecretBytes token;  // the whole field, of which `tokenLength` bytes count
    size_t tokenLength = 0;
    SecretBytes nonce;
};
// `idRoom` is where the caller will put the identifier, which must fit. What it holds is the identifier of a sensor
// that has none of its own.
Result<OtpAuthData> ksrExVIPCreateAuthData(ScsSensor& sensor, uint8_t type, ByteView timestamp, ByteView idRoom);

}  // namespace ksr
