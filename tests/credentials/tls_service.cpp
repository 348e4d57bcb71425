#include "tests/credentials/tls_service.h"

#include "tests/credentials/os/host_system.h"
#include "tests/credentials/vectors.h"
#include "tests/support/eventually.h"
#include "tests/support/sandbox.h"

namespace ksr::test {
namespace {

std::string textOfFile(const char* name) { return std::string(textOf(*palFileReadAll(scratchFile(name)))); }

// The other side never sees half of it.
void publish(const char* name, ByteView content = {}) {
    EXPECT_OK(palFileWriteAll(scratchFile("unfinished"), content));
    std::filesystem::rename(scratchFolder() / "unfinished", scratchFolder() / name);
}

}  // namespace

TlsService::TlsService(Handler handler, Certificate certificate) : handler_(std::move(handler)) {
    // One for the whole process, because Windows reads its roots only once.
    static std::string trusted;
    if (!trusted.empty()) publish("trusted.pem", viewOf(trusted));
    if (certificate == Certificate::Strangers) publish("stranger");
    publish("running");
    publish("tls_server.py", dataFile("tls_server.py"));
    if (!startPython("tls_server.py") || !eventually([] { return exists(scratchFolder() / "port"); })) {
        throw std::runtime_error("the TLS server did not start");
    }

    port_ = static_cast<uint16_t>(std::stoi(textOfFile("port")));
    if (trusted.empty()) {
        trusted = textOfFile("trusted.pem");
        EXPECT_TRUE(prepareForLoopback(trusted));
    }
    thread_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
}

TlsService::~TlsService() { palFileRemove(scratchFile("running")); }

HttpsTransport TlsService::transport(const char* host) const {
    return [host, port = port_](HttpsRequest request) {
        request.host = host;
        request.port = port;
        request.trustAnchor = scratchFile("trusted.pem");
        return palHttpsPost(request);
    };
}

void TlsService::neverEnd() const { publish("endless"); }

std::string TlsService::replyWith(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

void TlsService::serve(const std::stop_token& stop) {
    for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
        if (!exists(scratchFolder() / "request")) continue;
        const std::string request = textOfFile("request");
        palFileRemove(scratchFile("request"));
        ++requests_;
        publish("reply", viewOf(handler_(request)));
    }
}

}  // namespace ksr::test
