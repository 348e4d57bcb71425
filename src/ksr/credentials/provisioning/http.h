// Posting a document to a web service. Any thread; it blocks.
#pragma once

#include <functional>

#include "pal/os/net/network.h"
#include "pal/result.h"

namespace ksr {

// What carries a request. The library uses palHttpsPost as it is; a test turns the request to a server of its own.
using HttpsTransport = std::function<HttpsReply(HttpsRequest)>;

inline constexpr size_t kLongestServiceReply = 256 * 1024;
inline constexpr int kMostServiceSends = 3;

// Of the URL only the host and the path count: it is always HTTPS, on port 443. Gives the body of the reply;
// KSR_STATUS_SERVICE_UNREACHABLE, or KSR_STATUS_SERVICE_EXCHANGE_FAILED for any other failure.
Result<std::string> ksrHttpPostXml(std::string_view url, std::string_view document, const HttpsTransport& transport);

}  // namespace ksr
