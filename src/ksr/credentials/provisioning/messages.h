// The two messages of the service that provisions one-time passwords; docs/credentials.md shows them. Any thread.
#pragma once

#include <string>

#include "ksr/credentials/otp.h"

namespace ksr {

struct OtpProvisionRequest {
    std::string tokenModel;
    std::string otpAlgorithm;
    std::string encryptionAlgorithm;
    std::string manufacturer;
    std::string serialNumber;
    std::string model;
    std::string platform;
    std::string applicationId;
    Bytes nonce;
    Bytes authenticationData;
    std::string clientTimestamp;
};

struct OtpProvisionResponse {
    std::string deliveryMethod;
    std::string containerVersion;
    std::string encryptionAlgorithm;
    std::string keyLabel;
    std::string secretType;
    std::string secretId;
    std::string issuer;
    std::string usageType;
    OtpTiming timing;
    std::string digestAlgorithm;
    Bytes cipher;
    Bytes digest;
    std::string expiry;
};

// The time and this computer's name.
std::string ksrOtpRequestId();

// KSR_STATUS_SERVICE_REQUEST_NOT_BUILT, also for a text that is not UTF-8.
Result<std::string> ksrOtpBuildRequest(const OtpProvisionRequest& request, const std::string& requestId);

// A refusal gives the status of its reason code. KSR_STATUS_SERVICE_BAD_REPLY for what is no document, answers another
// request, or has a field that is missing, empty, too long or no number; KSR_STATUS_SERVICE_EXCHANGE_FAILED for bad
// base64.
Result<OtpProvisionResponse> ksrOtpParseResponse(std::string_view text, std::string_view requestId);

}  // namespace ksr
