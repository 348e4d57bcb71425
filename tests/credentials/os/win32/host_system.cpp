#include "tests/credentials/os/host_system.h"

#include <windows.h>

#include <wincrypt.h>

#include <vector>

namespace ksr::test {

bool startPython(const std::string& script) {
    std::string command = "python3 " + script;
    STARTUPINFOA startup{sizeof startup};
    PROCESS_INFORMATION process{};  // Wine gives no handles for a program of the real system
    return CreateProcessA(R"(Z:\usr\bin\python3)", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process);
}

bool prepareForLoopback(const std::string& certificate) {
    const std::string pem = certificate.substr(certificate.find("-----BEGIN CERTIFICATE"));
    std::vector<BYTE> der(pem.size());
    auto size = static_cast<DWORD>(der.size());
    return SetEnvironmentVariableA("no_proxy", "localhost,127.0.0.1") &&
           CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr) &&
           CertAddEncodedCertificateToSystemStoreA("Root", der.data(), size);
}

}  // namespace ksr::test
