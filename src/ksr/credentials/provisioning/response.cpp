#include <charconv>

#include "ksr/credentials/provisioning/base64.h"
#include "ksr/credentials/provisioning/messages.h"
#include "ksr/credentials/provisioning/xml.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr std::pair<std::string_view, PalStatus> kReasonCodes[] = {
    {"0000", PAL_STATUS_SUCCESS},
    {"4e00", KSR_STATUS_SERVICE_REASON_4E00},
    {"4e01", KSR_STATUS_SERVICE_REASON_4E01},
    {"4e02", KSR_STATUS_SERVICE_REASON_4E02},
    {"4e03", KSR_STATUS_SERVICE_REASON_4E03},
    {"4e04", KSR_STATUS_SERVICE_REASON_4E04},
    {"4e09", KSR_STATUS_SERVICE_REASON_4E09},
    {"4e0d", KSR_STATUS_SERVICE_REASON_4E0D},
    {"4e0a", KSR_STATUS_SERVICE_REASON_4E0A},
    {"4e10", KSR_STATUS_SERVICE_REASON_4E10},
};

PalStatus statusOfReason(std::string_view reason) {
    for (const auto& [code, status] : kReasonCodes) {
        if (palStrIEquals(code, reason)) return status;
    }
    return KSR_STATUS_SERVICE_BAD_REPLY;
}

Result<std::string> required(std::optional<std::string> value) {
    if (!value) return palFail(KSR_STATUS_SERVICE_BAD_REPLY);
    return *std::move(value);
}

Result<std::string> textFrom(const xmlNode* from, std::string_view element) {
    return required(ksrXmlGetValue(ksrXmlFindElement(from, element)));
}

Result<std::string> attributeFrom(const xmlNode* from, std::string_view element, const char* attribute) {
    return required(ksrXmlGetValue(ksrXmlFindElement(from, element), attribute));
}

// A negative number, such as the drift of a slow clock, is kept in two's complement.
Result<uint32_t> numberFrom(const xmlNode* from, std::string_view element) {
    constexpr std::string_view kSpace = " \t\r\n";
    PAL_TRY_ASSIGN(std::string digits, textFrom(from, element));
    digits.erase(digits.find_last_not_of(kSpace) + 1).erase(0, digits.find_first_not_of(kSpace));

    int64_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || stop != end || value < INT32_MIN || value > UINT32_MAX) {
        return palFail(KSR_STATUS_SERVICE_BAD_REPLY);
    }
    return static_cast<uint32_t>(value);
}

Result<Bytes> bytesFrom(const xmlNode* from, std::string_view element) {
    PAL_TRY_ASSIGN(const std::string text, textFrom(from, element));
    return ksrBase64Decode(text);
}

Result<OtpProvisionResponse> readFields(const xmlNode* root) {
    OtpProvisionResponse response;
    PAL_TRY_ASSIGN(response.deliveryMethod, textFrom(root, "SharedSecretDeliveryMethod"));
    PAL_TRY_ASSIGN(response.containerVersion, attributeFrom(root, "SecretContainer", "Version"));

    const xmlNode* const method = ksrXmlFindElement(root, "EncryptionMethod");
    PAL_TRY_ASSIGN(response.encryptionAlgorithm, textFrom(method, "EncryptionAlgorithm"));
    PAL_TRY_ASSIGN(response.keyLabel, textFrom(method, "EncKeyLabel"));

    const xmlNode* const device = ksrXmlFindElement(root, "Device");
    PAL_TRY_ASSIGN(response.secretType, attributeFrom(device, "Secret", "type"));
    PAL_TRY_ASSIGN(response.secretId, attributeFrom(device, "Secret", "Id"));
    PAL_TRY_ASSIGN(response.issuer, textFrom(device, "Issuer"));

    const xmlNode* const usage = ksrXmlFindElement(root, "Usage");
    PAL_TRY_ASSIGN(response.usageType, attributeFrom(usage, "AI", "type"));
    PAL_TRY_ASSIGN(response.timing.step, numberFrom(usage, "TimeStep"));
    PAL_TRY_ASSIGN(response.timing.start, numberFrom(usage, "Time"));
    PAL_TRY_ASSIGN(response.timing.drift, numberFrom(usage, "ClockDrift"));

    const xmlNode* const data = ksrXmlFindElement(root, "Data");
    PAL_TRY_ASSIGN(response.digestAlgorithm, attributeFrom(data, "Digest", "algorithm"));
    PAL_TRY_ASSIGN(response.cipher, bytesFrom(data, "Cipher"));
    PAL_TRY_ASSIGN(response.digest, bytesFrom(data, "Digest"));

    PAL_TRY_ASSIGN(response.expiry, textFrom(root, "Expiry"));
    return response;
}

}  // namespace

Result<OtpProvisionResponse> ksrOtpParseResponse(std::string_view text, std::string_view requestId) {
    const XmlDocument document = ksrXmlParse(text);
    if (!document) return palFail(KSR_STATUS_SERVICE_BAD_REPLY);
    const xmlNode* const root = xmlDocGetRootElement(document.get());

    PAL_TRY_ASSIGN(const std::string reason, textFrom(root, "ReasonCode"));
    PAL_TRY(statusOfReason(reason));
    if (ksrXmlGetValue(root, "RequestId") != requestId) return palFail(KSR_STATUS_SERVICE_BAD_REPLY);
    return readFields(root);
}

}  // namespace ksr
