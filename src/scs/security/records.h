// The record layer of the secure channel: framing, MAC and encryption, and nothing of what the records mean.
// docs/secure-channel.md has the layouts. It knows no device, and an object belongs to one thread at a time.
#pragma once

#include "pal/crypto/aes.h"
#include "pal/crypto/protected_secret.h"

namespace ksr {

inline constexpr uint16_t kSslVersion = 0x0300;
inline constexpr size_t kSslHeaderSize = 5;
inline constexpr uint32_t kSslRecordOverhead = 41;  // at most: header, MAC and padding

// Every suite is AES-CBC with a SHA-1 MAC.
struct CipherSuiteEntry {
    uint16_t id = 0;
    uint8_t keyLength = 0;  // 0 in the null suite, which is in force until there are keys

    bool operator==(const CipherSuiteEntry&) const = default;
};
using SslSuites = std::array<CipherSuiteEntry, 3>;

// In the order in which they are offered.
inline constexpr SslSuites kSslSharedKeySuites{{{0x0032, 32}, {0x0031, 24}, {0x0030, 16}}};
inline constexpr SslSuites kSslCertificateSuites{{{0x0044, 32}, {0x0043, 24}, {0x0042, 16}}};

// The null suite for an id that is not known.
CipherSuiteEntry scsSslFindCipherSuite(uint16_t id);

enum class SslContent : uint8_t { ChangeCipherSpec = 20, Alert = 21, Handshake = 22, ApplicationData = 23 };

enum class SslAlert : uint8_t {
    CloseNotify = 0,
    UnexpectedMessage = 10,
    BadRecordMac = 20,
    HandshakeFailure = 40,
    UnsupportedCertificate = 43,
    IllegalParameter = 47,
    HandshakeComplete = 50,  // a warning: the sensor has accepted the host's Finished
};
enum class SslAlertLevel : uint8_t { Warning = 1, Fatal = 2 };

struct SslRecord {
    SslContent type;
    SecretBytes data;
};

// Unlike SSL 3.0's, it does not cover the length.
Result<SecretBytes> scsSslRecordMac(ByteView secret, uint64_t sequence, SslContent type, ByteView data);

class SslRecordLayer {
public:
    // The two MAC secrets, the two keys and the two IVs, the host's first.
    static constexpr size_t keyBlockSize(size_t keyLength) { return 2 * (kMacSize + keyLength + kAesBlockSize); }

    // They come into force with the next two calls, one direction at a time.
    PalStatus setKeys(ByteView keyBlock, size_t keyLength);
    void scsSslReadCipherOn() { read_.sequence = 0; }
    void scsSslWriteCipherOn() { write_.sequence = 0; }
    bool readsEnciphered() const { return read_.sequence.has_value(); }

    // KSR_STATUS_CHANNEL_MALFORMED for more data than a record holds.
    Result<SecretBytes> scsSslMakeRecord(SslContent type, ByteView data);
    Result<SecretBytes> scsSslMakeAlert(SslAlert description);

    // Takes one record off `in`. One that is not sound raises an alert.
    Result<SslRecord> readRecord(ByteReader& in);

    // Notes what the sensor is to be told, unless something was noted before, and gives the status that goes with it.
    PalStatus raise(SslAlert alert);
    std::optional<SslAlert> takeRaisedAlert() { return std::exchange(raised_, std::nullopt); }

    // The read and the write sequence number, and the longest key block, with the IVs as they stand now.
    Result<SecretBytes> save() const;

private:
    static constexpr size_t kMacSize = 20;

    struct Flow {
        size_t place;                      // in each pair of the key block
        std::optional<uint64_t> sequence;  // none while this direction is in the clear
        AesBlock iv{};
    };

    Result<SecretBytes> nextMac(Flow& flow, SslContent type, ByteView data);
    PalStatus scsSslCbc(Flow& flow, ByteSpan fragment, Direction direction);
    PalStatus protect(SslContent type, SecretBytes& fragment);
    PalStatus unprotect(SslContent type, SecretBytes& fragment);

    ProtectedSecret keys_;  // the key block without its IVs
    size_t keyLength_ = 0;
    Flow write_{.place = 0};
    Flow read_{.place = 1};
    std::optional<SslAlert> raised_;
};

}  // namespace ksr
