// The reply of the service that provisions one-time passwords.
#include <libxml/parser.h>

#include "fuzz/fuzzer.h"
#include "ksr/credentials/provisioning/messages.h"
#include "ksr/credentials/provisioning/xml.h"
#include "tests/credentials/service_reply.h"

namespace ksr::fuzz {

std::vector<Bytes> seeds() {
    return {
        copyOf(viewOf(test::grantingReply("id", Bytes(48, 1), Bytes(32, 2)))),
        copyOf(viewOf(R"(<!DOCTYPE r [<!ENTITY e SYSTEM "file">]><r><ReasonCode>&e;</ReasonCode></r>)")),
    };
}

static void ignoreMessage(void*, const char*, ...) {}

void run(ByteView input) {
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    xmlSetExternalEntityLoader([](const char*, const char*, xmlParserCtxtPtr) -> xmlParserInputPtr { std::abort(); });

    const Result<OtpProvisionResponse> response = ksrOtpParseResponse(textOf(input), "id");
    if (response.ok()) require(response->secretId.size() <= kLongestXmlValue);
    require(sameBytes(*ksrBase64Decode(ksrBase64Encode(input)), input));
}

}  // namespace ksr::fuzz
