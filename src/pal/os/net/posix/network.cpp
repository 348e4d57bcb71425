#include "pal/os/net/network.h"

#include <curl/curl.h>
#include <sys/utsname.h>

#include <cstdio>

#include "pal/os/owned.h"
#include "pal/result.h"

namespace ksr {
namespace {

constexpr long kMostRedirections = 5;

struct Download {
    CURL* transfer;
    size_t limit;
    std::string body;

    bool lengthIsAcceptable() const {
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        return announced >= 0 && static_cast<uint64_t>(announced) <= limit;
    }

    // Taking fewer bytes than were offered ends the transfer.
    static size_t take(char* data, size_t, size_t size, void* context) {
        auto& self = *static_cast<Download*>(context);
        if (!self.lengthIsAcceptable() || size > self.limit - self.body.size()) return 0;
        return palGuarded([&] { self.body.append(data, size); }) == PAL_STATUS_SUCCESS ? size : 0;
    }
};

// libcurl copies texts, but not the body or the list of headers.
bool configure(const HttpsRequest& request, curl_slist* headers, Download& download) {
    const auto set = [&](CURLoption option, auto value) {
        return curl_easy_setopt(download.transfer, option, value) == CURLE_OK;
    };
    const std::string url = "https://" + request.host + ':' + std::to_string(request.port) + request.path;
    return set(CURLOPT_URL, url.c_str()) && set(CURLOPT_PROTOCOLS_STR, "https") &&
           set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) && set(CURLOPT_FOLLOWLOCATION, 1L) &&
           set(CURLOPT_MAXREDIRS, kMostRedirections) && set(CURLOPT_SSL_VERIFYPEER, 1L) &&
           set(CURLOPT_SSL_VERIFYHOST, 2L) &&
           (request.trustAnchor.empty() || set(CURLOPT_CAINFO, request.trustAnchor.c_str())) &&
           set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout)) &&
           set(CURLOPT_USERAGENT, request.userAgent.c_str()) && set(CURLOPT_HTTPHEADER, headers) &&
           set(CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size())) &&
           set(CURLOPT_POSTFIELDS, request.body.data()) && set(CURLOPT_WRITEFUNCTION, &Download::take) &&
           set(CURLOPT_WRITEDATA, &download);
}

HttpsOutcome outcomeOf(CURLcode code, const Download& download) {
    switch (code) {
        case CURLE_OK:
        case CURLE_PARTIAL_FILE: return download.lengthIsAcceptable() ? HttpsOutcome::Answered : HttpsOutcome::BadReply;
        case CURLE_WRITE_ERROR: return HttpsOutcome::BadReply;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return HttpsOutcome::Unreachable;
        default: return HttpsOutcome::NotSent;
    }
}

}  // namespace

HttpsReply palHttpsPost(const HttpsRequest& request) {
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) return {HttpsOutcome::NotSent, started};

    const Owned<curl_slist*, curl_slist_free_all> headers(curl_slist_append(nullptr, request.header.c_str()));
    const Owned<CURL*, curl_easy_cleanup> transfer(curl_easy_init());
    Download download{transfer.get(), request.longestReply};
    if (!headers || !transfer || !configure(request, headers.get(), download)) {
        return {HttpsOutcome::NotSent, CURLE_FAILED_INIT};
    }
    const CURLcode code = curl_easy_perform(transfer.get());
    return {outcomeOf(code, download), code, std::move(download.body)};
}

std::optional<std::string> palHostName() {
    utsname system{};
    if (uname(&system) != 0) return std::nullopt;
    return system.nodename;
}

SystemRelease palSystemRelease() {
    utsname system{};
    uname(&system);
    SystemRelease release{system.sysname};
    std::sscanf(system.release, "%d.%d", &release.major, &release.minor);
    return release;
}

}  // namespace ksr
