// Authentication data: an application's secret that is sealed under a user's key, and that the sensor turns into a
// token only after that user was verified. All of it needs secure-data mode: PAL_STATUS_NOT_SUPPORTED otherwise.
//
// The enrolled form is the u32 length of the plain data, then the sealed record.
#pragma once

#include "dss/packing/sealed_record.h"

namespace ksr {

// For the user who was enrolled or verified last, shown by the data of the payload entry that went with it.
// KSR_STATUS_NOT_AUTHORIZED for anyone else.
Result<SecretBytes> ksrExEnrollAuthData(const KsrSensor& sensor, ByteView userId, ByteView entryData, uint32_t kind,
                                        ByteView authData);
// The same, shown by the user's key itself.
Result<SecretBytes> ksrExEnrollAuthDataAlt(const KsrSensor& sensor, ByteView userId, ByteView key, uint32_t kind,
                                           ByteView authData);

struct AuthTokenRequest {
    ByteView userId;
    ByteView entryData;
    ByteView enrolled;
    uint32_t mode = 0;
    ByteView challenge = {};  // 32 bytes in KSR_AUTH_TOKEN_CHALLENGE mode, and not read in any other
};

Result<SecretBytes> ksrExGetAuthToken(const KsrSensor& sensor, const AuthTokenRequest& request);

// The same for a user who must be in the storage. A sensor in security mode 3 first makes a short capture.
Result<SecretBytes> ksrExGetAuthTokenCapture(const KsrSensor& sensor, DssAppStorage& appStorage,
                                             const AuthTokenRequest& request);

}  // namespace ksr
