#include <gmock/gmock.h>

#include "ksr/credentials/provisioning/client.h"
#include "tests/credentials/tls_service.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

constexpr std::string_view kSomeUrl = "https://service.invalid/prov";

std::string echo(const std::string& request) { return TlsService::replyWith(request); }

TEST(Https, PostsToATrustedServerUnderItsOwnNameOnly) {
    const TlsService service(echo);
    const std::string document = "<a>" + std::string(10000, 'x') + "</a>";
    const std::string seen = *ksrHttpPostXml(kSomeUrl, document, service.transport());
    EXPECT_THAT(seen, testing::StartsWith("POST /prov HTTP/1.1\r\n"));
    EXPECT_THAT(seen, testing::HasSubstr("User-Agent: InetURL/1.0 ("));
    EXPECT_THAT(seen, testing::HasSubstr("text/xml\r\n"));
    EXPECT_THAT(seen, testing::EndsWith("\r\n\r\n" + document));

    EXPECT_STATUS(KSR_STATUS_SERVICE_EXCHANGE_FAILED, ksrHttpPostXml(kSomeUrl, "<a/>", service.transport("127.0.0.1")));
    EXPECT_EQ(service.requests(), 1);
}

TEST(Https, SendsNothingToAnUntrustedServer) {
    const TlsService service(echo, TlsService::Certificate::Strangers);
    EXPECT_STATUS(KSR_STATUS_SERVICE_EXCHANGE_FAILED, ksrHttpPostXml(kSomeUrl, "<a/>", service.transport()));
    EXPECT_EQ(service.requests(), 0);
    EXPECT_TRUE(!logsAreReadable() || wasLogged(0xC001002B));
}

TEST(Https, AnEndlessReplyEnds) {
    // The client says in its body how the reply is to begin.
    const TlsService service([](const std::string& request) {
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n" + request.substr(request.find("\r\n\r\n") + 4);
    });
    service.neverEnd();
    for (const char* start :
         {"\r\n", "Content-Length: 2000000000\r\n\r\n", "Transfer-Encoding: chunked\r\n\r\nFFFFFF\r\n"}) {
        EXPECT_STATUS(KSR_STATUS_SERVICE_EXCHANGE_FAILED, ksrHttpPostXml(kSomeUrl, start, service.transport()))
            << start;
    }
    EXPECT_EQ(*ksrHttpPostXml(kSomeUrl, "Content-Length: 6\r\n\r\n<a/>", service.transport()), "<a/>  ");
    EXPECT_EQ(service.requests(), 4);
}

TEST(Https, AServerThatIsNotThereIsUnreachable) {
    const TlsService otherPort(echo);  // only for what it prepares
    const auto toClosedPort = [](HttpsRequest request) {
        request.port = 1;
        return palHttpsPost(request);
    };
    EXPECT_STATUS(KSR_STATUS_SERVICE_UNREACHABLE, ksrHttpPostXml("https://127.0.0.1/", "<a/>", toClosedPort));
}

TEST(Https, SendsAgainWhenAskedButNotForEver) {
    int sends = 0;
    int answered = 2;
    const auto system = [&](const HttpsRequest&) {
        return HttpsReply{++sends == answered ? HttpsOutcome::Answered : HttpsOutcome::SendAgain};
    };
    EXPECT_OK(ksrHttpPostXml(kSomeUrl, "<a/>", system));

    sends = answered = 0;
    EXPECT_STATUS(KSR_STATUS_SERVICE_EXCHANGE_FAILED, ksrHttpPostXml(kSomeUrl, "<a/>", system));
    EXPECT_EQ(sends, kMostServiceSends);
}

TEST(Https, TheEndpointFollowsTheSettingsButStaysOnPort443WithTheSystemsTrust) {
    const auto endpoint = [](uint32_t testMode) {
        std::string seen;
        const auto look = [&](const HttpsRequest& request) {
            seen = request.host + ':' + std::to_string(request.port) + request.path + request.trustAnchor;
            return HttpsReply{HttpsOutcome::Unreachable};
        };
        EXPECT_STATUS(KSR_STATUS_SERVICE_UNREACHABLE, ksrOtpCallService({}, testMode, look));
        return seen;
    };
    EXPECT_THAT(endpoint(0), testing::EndsWith(".invalid:443/prov"));
    EXPECT_NE(endpoint(1), endpoint(0));
    EXPECT_EQ(endpoint(2), endpoint(0));
    ASSERT_OK(palRegWriteString(kOtpKey, "vipSvcURL", "http://other.invalid:80/a/b?c"));
    EXPECT_EQ(endpoint(1), "other.invalid:443/a/b?c");
}

}  // namespace
}  // namespace ksr::test
