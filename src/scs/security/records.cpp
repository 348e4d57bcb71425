#include "scs/security/records.h"

#include "pal/crypto/cipher.h"
#include "scs/security/key_schedule.h"

namespace ksr {
namespace {

constexpr size_t kLongestRecordData = 0x4000;
constexpr size_t kLongestFragment = 0x4800;
constexpr size_t kLongestChannelKey = 32;

}  // namespace

CipherSuiteEntry scsSslFindCipherSuite(uint16_t id) {
    for (const SslSuites& suites : {kSslSharedKeySuites, kSslCertificateSuites}) {
        if (const auto found = std::ranges::find(suites, id, &CipherSuiteEntry::id); found != suites.end()) {
            return *found;
        }
    }
    return {};
}

Result<SecretBytes> scsSslRecordMac(ByteView secret, uint64_t sequence, SslContent type, ByteView data) {
    SecretWriter inner;
    inner.bytes(secret).bytes(scsSslInnerPad(PAL_CRYPTO_SHA1)).u64be(sequence).u8(static_cast<uint8_t>(type));
    return scsSslKeyedHash(PAL_CRYPTO_SHA1, secret, {inner.written(), data});
}

PalStatus SslRecordLayer::setKeys(ByteView keyBlock, size_t keyLength) {
    ByteReader in(keyBlock);
    PAL_TRY_ASSIGN(keys_, ProtectedSecret::of(in.bytes(2 * (kMacSize + keyLength))));
    keyLength_ = keyLength;
    write_.iv = in.array<kAesBlockSize>();
    read_.iv = in.array<kAesBlockSize>();
    return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> SslRecordLayer::nextMac(Flow& flow, SslContent type, ByteView data) {
    PAL_TRY_ASSIGN(const SecretBytes keys, keys_.reveal());
    return scsSslRecordMac(slice(keys, flow.place * kMacSize, kMacSize), (*flow.sequence)++, type, data);
}

PalStatus SslRecordLayer::scsSslCbc(Flow& flow, ByteSpan fragment, Direction direction) {
    PAL_TRY_ASSIGN(const SecretBytes keys, keys_.reveal());
    const ByteView key = slice(keys, 2 * kMacSize + flow.place * keyLength_, keyLength_);
    const auto crypt = direction == Direction::Encrypt ? palCryptoEncrypt : palCryptoDecrypt;
    return crypt(fragment, key, flow.iv, PAL_CRYPTO_AES_CBC);
}

PalStatus SslRecordLayer::protect(SslContent type, SecretBytes& fragment) {
    PAL_TRY_ASSIGN(const SecretBytes mac, nextMac(write_, type, fragment));
    const size_t padding = kAesBlockSize - (fragment.size() + kMacSize) % kAesBlockSize;
    fragment = SecretWriter().bytes(fragment).bytes(mac).fill(padding, static_cast<uint8_t>(padding - 1)).take();
    return scsSslCbc(write_, fragment, Direction::Encrypt);
}

PalStatus SslRecordLayer::unprotect(SslContent type, SecretBytes& fragment) {
    if (fragment.size() < kMacSize || fragment.size() % kAesBlockSize != 0) {
        raise(SslAlert::BadRecordMac);
        return KSR_STATUS_CHANNEL_MALFORMED;
    }
    PAL_TRY(scsSslCbc(read_, fragment, Direction::Decrypt));
    const size_t padding = fragment.back() + 1u;
    if (padding > kAesBlockSize || padding + kMacSize > fragment.size()) return raise(SslAlert::IllegalParameter);

    const size_t length = fragment.size() - padding - kMacSize;
    PAL_TRY_ASSIGN(const SecretBytes mac, nextMac(read_, type, slice(fragment, 0, length)));
    if (!sameSecret(mac, slice(fragment, length, kMacSize))) return raise(SslAlert::BadRecordMac);
    fragment.resize(length);
    return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> SslRecordLayer::scsSslMakeRecord(SslContent type, ByteView data) {
    if (data.size() > kLongestRecordData) return palFail(KSR_STATUS_CHANNEL_MALFORMED);
    SecretBytes fragment = secretCopyOf(data);
    if (write_.sequence) PAL_TRY(protect(type, fragment));
    SecretWriter record;
    record.u8(static_cast<uint8_t>(type)).u16be(kSslVersion).u16be(static_cast<uint16_t>(fragment.size()));
    return record.bytes(fragment).take();
}

Result<SecretBytes> SslRecordLayer::scsSslMakeAlert(SslAlert description) {
    const bool fatal = description != SslAlert::CloseNotify && description != SslAlert::UnsupportedCertificate;
    const SslAlertLevel level = fatal ? SslAlertLevel::Fatal : SslAlertLevel::Warning;
    return scsSslMakeRecord(SslContent::Alert,
                            std::array{static_cast<uint8_t>(level), static_cast<uint8_t>(description)});
}

Result<SslRecord> SslRecordLayer::readRecord(ByteReader& in) {
    const SslContent type{in.u8()};
    const uint16_t version = in.u16be();
    SslRecord record{type, secretCopyOf(in.bytes(in.u16be()))};
    if (version != kSslVersion || record.data.empty() || record.data.size() > kLongestFragment) {
        return raise(SslAlert::IllegalParameter);
    }
    if (read_.sequence) PAL_TRY(unprotect(type, record.data));
    if (record.data.size() > kLongestRecordData) return raise(SslAlert::IllegalParameter);
    return record;
}

PalStatus SslRecordLayer::raise(SslAlert alert) {
    if (!raised_) raised_ = alert;
    switch (alert) {
        case SslAlert::UnexpectedMessage: return palFail(KSR_STATUS_CHANNEL_UNEXPECTED_MESSAGE);
        case SslAlert::BadRecordMac: return palFail(KSR_STATUS_CHANNEL_BAD_MAC);
        default: return palFail(KSR_STATUS_CHANNEL_MALFORMED);
    }
}

Result<SecretBytes> SslRecordLayer::save() const {
    PAL_TRY_ASSIGN(const SecretBytes keys, keys_.reveal());
    SecretWriter out;
    out.u64be(read_.sequence.value_or(0)).u64be(write_.sequence.value_or(0));
    out.bytes(keys).bytes(write_.iv).bytes(read_.iv).fill(2 * (kLongestChannelKey - keyLength_));
    return out.take();
}

}  // namespace ksr
