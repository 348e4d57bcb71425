#include "ksr/credentials/provisioning/base64.h"
#include "ksr/credentials/provisioning/messages.h"
#include "ksr/credentials/provisioning/xml.h"
#include "pal/installation.h"
#include "pal/os/net/network.h"
#include "pal/os/time_zone.h"

namespace ksr {
namespace {

constexpr StringSetting kNamespaceSetting{kOtpKey, "vipNamespace", kOtpServiceNamespace};
constexpr StringSetting kSchemaLocationSetting{kOtpKey, "vipSchemaLocation", kOtpServiceSchemaLocation};
constexpr size_t kLongestHostName = 199;

}  // namespace

std::string ksrOtpRequestId() {
    const std::tm now = osUtcTime(palTimeGetSeconds());
    std::array<char, 128> time{};
    const size_t length = std::strftime(time.data(), time.size(), "%c", &now);
    const std::string host = palHostName().value_or("").substr(0, kLongestHostName);
    return std::string(time.data(), length) + ' ' + ksrBase64Encode(viewOf(host));
}

Result<std::string> ksrOtpBuildRequest(const OtpProvisionRequest& request, const std::string& requestId) {
    XmlBuilder xml("GetSharedSecret");
    xmlNode* const root = xml.root();
    xml.attribute(root, "xmlns", kNamespaceSetting.read());
    xml.attribute(root, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    xml.attribute(root, "xsi:schemaLocation", kSchemaLocationSetting.read());
    xml.attribute(root, "Id", requestId);
    xml.attribute(root, "Version", "1.0");

    xml.element(root, "TokenModel", request.tokenModel);
    xml.attribute(xml.element(root, "OtpAlgorithm"), "type", request.otpAlgorithm);
    xml.element(root, "SupportedEncryptionAlgorithm", request.encryptionAlgorithm);

    xmlNode* const device = xml.element(root, "DeviceId");
    xml.element(device, "Manufacturer", request.manufacturer);
    xml.element(device, "SerialNo", request.serialNumber);
    xml.element(device, "Model", request.model);

    xmlNode* const extension = xml.element(root, "Extension");
    xml.attribute(extension, "xsi:type", "DeviceProvisionInfoType");
    xml.element(extension, "Platform", request.platform);
    xml.element(extension, "ApplicationID", request.applicationId);
    xml.element(extension, "Nonce", ksrBase64Encode(request.nonce));
    xml.element(extension, "ClientTimestamp", request.clientTimestamp);
    xml.element(extension, "AuthenticationData", ksrBase64Encode(request.authenticationData));

    std::optional<std::string> text = xml.text();
    if (!text) return palFail(KSR_STATUS_SERVICE_REQUEST_NOT_BUILT);
    return *std::move(text);
}

}  // namespace ksr
