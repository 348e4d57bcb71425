#include "ksr/credentials/provisioning/http.h"

#include "pal/event_log.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr Millis kServiceTimeout = 60000;
constexpr uint32_t kEventRequestNotSent = 0xC001002B;

Result<HttpsRequest> requestFor(std::string_view url, std::string_view document) {
    constexpr std::string_view kAfterScheme = "://";
    if (const size_t scheme = url.find(kAfterScheme); scheme != url.npos)
        url.remove_prefix(scheme + kAfterScheme.size());
    const std::string_view host = url.substr(0, url.find_first_of(":/"));
    if (host.empty()) return palFail(KSR_STATUS_SERVICE_EXCHANGE_FAILED);

    const size_t path = url.find('/');
    const SystemRelease system = palSystemRelease();
    return HttpsRequest{
        .host = std::string(host),
        .path = std::string(path == url.npos ? "/" : url.substr(path)),
        .userAgent = palFormat("InetURL/1.0 (%s %d.%d)", system.name.c_str(), system.major, system.minor),
        .header = "Content-Type:text/xml",
        .body = document,
        .longestReply = kLongestServiceReply,
        .timeout = kServiceTimeout,
    };
}

}  // namespace

Result<std::string> ksrHttpPostXml(std::string_view url, std::string_view document, const HttpsTransport& transport) {
    PAL_TRY_ASSIGN(const HttpsRequest request, requestFor(url, document));
    for (int sends = 0; sends < kMostServiceSends; ++sends) {
        HttpsReply reply = transport(request);
        if (reply.outcome == HttpsOutcome::Answered) return std::move(reply.body);
        if (reply.outcome == HttpsOutcome::BadReply) break;

        palEventLog(PAL_EVENTLOG_ERROR, kEventRequestNotSent, "HttpSendRequest() failed with error: %d",
                    reply.systemError);
        if (reply.outcome == HttpsOutcome::Unreachable) return palFail(KSR_STATUS_SERVICE_UNREACHABLE);
        if (reply.outcome != HttpsOutcome::SendAgain) break;
    }
    return palFail(KSR_STATUS_SERVICE_EXCHANGE_FAILED);
}

}  // namespace ksr
