#include "pal/os/net/network.h"

#include <winsock2.h>

#include <wininet.h>

#include <algorithm>

#include "pal/os/owned.h"

namespace ksr {
namespace {

using InternetHandle = Owned<HINTERNET, InternetCloseHandle>;

constexpr DWORD kChunkSize = 4096;

HttpsReply failureToSend() {
    const int error = static_cast<int>(GetLastError());
    switch (error) {
        case ERROR_INTERNET_TIMEOUT:
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
        case ERROR_INTERNET_CANNOT_CONNECT: return {HttpsOutcome::Unreachable, error};
        case ERROR_INTERNET_FORCE_RETRY: return {HttpsOutcome::SendAgain, error};
        default: return {HttpsOutcome::NotSent, error};
    }
}

HttpsReply failureToRead() {
    const int error = static_cast<int>(GetLastError());
    return {error == ERROR_INTERNET_TIMEOUT ? HttpsOutcome::Unreachable : HttpsOutcome::BadReply, error};
}

// WinINet's time-outs are for one step each, so the deadline is what ends a reply that trickles.
HttpsReply readReply(HINTERNET exchange, size_t limit, const Deadline& deadline) {
    DWORD announced = 0;
    DWORD size = sizeof announced;
    if (!HttpQueryInfoA(exchange, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &size, nullptr)) {
        return failureToRead();
    }
    if (announced > limit) return {HttpsOutcome::BadReply};

    std::string body(announced, 0);
    DWORD total = 0;
    for (DWORD count = 0; total < announced; total += count) {
        if (deadline.passed()) return {HttpsOutcome::Unreachable, ERROR_INTERNET_TIMEOUT};
        if (!InternetQueryDataAvailable(exchange, &count, 0, 0)) return failureToRead();
        count = std::min({count, kChunkSize, announced - total});
        if (count != 0 && !InternetReadFile(exchange, &body[total], count, &count)) return failureToRead();
        if (count == 0) break;
    }
    body.resize(total);
    return {HttpsOutcome::Answered, 0, std::move(body)};
}

}  // namespace

HttpsReply palHttpsPost(const HttpsRequest& request) {
    const Deadline deadline(request.timeout);
    const InternetHandle session(
        InternetOpenA(request.userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return failureToSend();
    for (const DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        DWORD timeout = request.timeout;
        InternetSetOptionA(session.get(), option, &timeout, sizeof timeout);
    }

    const InternetHandle connection(InternetConnectA(session.get(), request.host.c_str(), request.port, nullptr,
                                                     nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return failureToSend();

    // No dialogue: there may be nobody to answer it, and nobody may wave a bad certificate through.
    constexpr DWORD kFlags =
        INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    const InternetHandle exchange(
        HttpOpenRequestA(connection.get(), "POST", request.path.c_str(), nullptr, nullptr, nullptr, kFlags, 0));
    if (!exchange ||
        !HttpSendRequestA(exchange.get(), request.header.c_str(), static_cast<DWORD>(request.header.size()),
                          const_cast<char*>(request.body.data()), static_cast<DWORD>(request.body.size()))) {
        return failureToSend();
    }
    return readReply(exchange.get(), request.longestReply, deadline);
}

std::optional<std::string> palHostName() {
    WSADATA sockets;
    if (WSAStartup(MAKEWORD(2, 2), &sockets) != 0) return std::nullopt;
    char name[256]{};
    const bool known = gethostname(name, sizeof name - 1) == 0;
    WSACleanup();
    if (!known) return std::nullopt;
    return name;
}

SystemRelease palSystemRelease() {
    OSVERSIONINFOA version{sizeof version};
    GetVersionExA(&version);
    return {"Windows NT", static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion)};
}

}  // namespace ksr
