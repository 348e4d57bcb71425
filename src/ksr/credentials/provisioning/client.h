// The client of the service that provisions one-time passwords: it proves to the service that the sensor is genuine,
// and hands the seed that comes back on to the sensor. No export reaches it. Any thread; the calls block.
#pragma once

#include "client/sensor.h"
#include "ksr/credentials/provisioning/http.h"
#include "ksr/credentials/provisioning/messages.h"
#include "pal/text.h"

namespace ksr {

// `testMode` is the value of kOtpTestMode. It chooses the endpoint, unless a setting names one.
Result<OtpProvisionResponse> ksrOtpCallService(const OtpProvisionRequest& request, uint32_t testMode,
                                               const HttpsTransport& transport = palHttpsPost);

struct OtpProvision {
    std::string secretId;  // the service's name for the credential
    KsrOtpCredential credential;
};

// `platform` is the application's name for itself. PAL_STATUS_INVALID_PARAMETER when it is longer than 259 bytes, or
// when the service's cipher is not 48 bytes long.
Result<OtpProvision> ksrOtpProvision(const KsrSensor& sensor, std::optional<WideStringView> platform,
                                     const HttpsTransport& transport = palHttpsPost);

}  // namespace ksr
