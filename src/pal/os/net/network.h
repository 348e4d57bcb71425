// HTTPS through the system's own client: WinINet on Windows, libcurl elsewhere. Any thread.
#pragma once

#include <optional>
#include <string>

#include "pal/clock.h"

namespace ksr {

struct HttpsRequest {
    std::string host;
    uint16_t port = 443;
    std::string path;
    std::string userAgent;
    std::string header;  // one line, without its end
    std::string_view body;
    size_t longestReply = 0;  // in bytes
    Millis timeout = 0;
    // A PEM file of roots to trust. Empty for the system's, which are the only ones that Windows can use.
    std::string trustAnchor;
};

enum class HttpsOutcome {
    Answered,
    Unreachable,  // the name is unknown, nobody listens, or the time ran out
    SendAgain,    // the system asks for the request to be repeated
    NotSent,      // for any other reason, such as a certificate that is not trusted
    BadReply,     // it does not tell its length, is too long, or broke off with an error
};

struct HttpsReply {
    HttpsOutcome outcome;
    int systemError = 0;
    std::string body;  // whatever the HTTP status; at most as long as the server announced
};

// One POST, past every cache. The server's certificate must be trusted, and made out to the host.
HttpsReply palHttpsPost(const HttpsRequest& request);

// This computer's name on the network. Nothing when the network cannot be started.
std::optional<std::string> palHostName();

struct SystemRelease {
    std::string name;  // "Windows NT"
    int major = 0;
    int minor = 0;
};
SystemRelease palSystemRelease();

}  // namespace ksr
