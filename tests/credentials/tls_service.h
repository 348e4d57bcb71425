// An HTTPS server on loopback, with a certificate made for this run. data/tls_server.py speaks the TLS, in the scratch
// folder; a thread here gives the answers.
#pragma once

#include <atomic>
#include <thread>

#include "ksr/credentials/provisioning/http.h"

namespace ksr::test {

class TlsService {
public:
    enum class Certificate { Trusted, Strangers };
    // From a whole HTTP request to the bytes of the reply. It runs on the service's thread.
    using Handler = std::function<std::string(const std::string&)>;

    explicit TlsService(Handler handler, Certificate certificate = Certificate::Trusted);
    ~TlsService();

    // Turns a request to this server, by that name, with its trust anchor.
    HttpsTransport transport(const char* host = "localhost") const;

    // From now on, spaces follow each reply for as long as the client reads.
    void neverEnd() const;
    int requests() const { return requests_; }

    static std::string replyWith(std::string_view body);

private:
    void serve(const std::stop_token& stop);

    const Handler handler_;
    uint16_t port_ = 0;
    std::atomic<int> requests_ = 0;
    std::jthread thread_;
};

}  // namespace ksr::test
