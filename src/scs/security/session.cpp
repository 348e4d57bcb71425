#include "scs/security/session.h"

#include "pal/crypto/cipher.h"

namespace ksr {
namespace {

constexpr uint8_t kHandshakeCommand = 17;
constexpr uint8_t kSessionSaveCommand = 83;
constexpr size_t kSessionKeySize = 32;
constexpr size_t kSavedSessionSize = 208;

SecretBytes handshakeCommand(ByteView records) {
    return SecretWriter().u8(kHandshakeCommand).u16(static_cast<uint16_t>(records.size())).bytes(records).take();
}

}  // namespace

PalStatus SecureChannelSession::shakeHands(SslCredentials credentials, const SslExchange& exchange) {
    Result<SecretBytes> command = beginHandshake(std::move(credentials));
    while (command.ok()) {
        const Result<SecretBytes> answer = exchange(*command);
        if (!answer.ok()) {
            command = answer.status();
            break;
        }
        Result<std::optional<SecretBytes>> next = onHandshakeAnswer(*answer);
        if (!next.ok()) {
            command = next.status();
            break;
        }
        if (!*next) return PAL_STATUS_SUCCESS;
        command = **std::move(next);
    }
    if (const std::optional<SecretBytes> alert = abandonHandshake()) palTolerate(exchange(*alert));
    return command.status();
}

// Full or resumed, a handshake is two flights of the host's, each with its answer.
Result<SecretBytes> SecureChannelSession::beginHandshake(SslCredentials credentials) {
    records_ = {};
    handshake_.emplace(records_, agreement_, std::move(credentials), random_);
    flightsAnswered_ = 0;
    PAL_TRY(handshake_->sendHello());
    return nextFlight();
}

Result<std::optional<SecretBytes>> SecureChannelSession::onHandshakeAnswer(ByteView answer) {
    constexpr size_t kFlights = 2;
    if (!handshake_) return palFail(KSR_STATUS_CHANNEL_FAILED);
    PAL_TRY_ASSIGN(const ApplicationData sessionKey, scsSslReadRecords(answer, &*handshake_));
    if (++flightsAnswered_ < kFlights) {
        PAL_TRY_ASSIGN(SecretBytes flight, nextFlight());
        return std::optional(std::move(flight));
    }
    if (!handshake_->complete()) return records_.raise(SslAlert::HandshakeFailure);
    handshake_.reset();
    if (!sessionKey) return std::optional<SecretBytes>();

    if (sessionKey->size() < kSessionKeySize) return records_.raise(SslAlert::IllegalParameter);
    PAL_TRY_ASSIGN(sessionKey_, ProtectedSecret::of(slice(*sessionKey, 0, kSessionKeySize)));
    return std::optional<SecretBytes>();
}

std::optional<SecretBytes> SecureChannelSession::abandonHandshake() {
    std::optional<SecretBytes> command;
    if (const std::optional<SslAlert> alert = records_.takeRaisedAlert()) {
        if (const Result<SecretBytes> record = records_.scsSslMakeAlert(*alert); record.ok()) {
            command = handshakeCommand(*record);
        }
    }
    fail();
    handshake_.reset();
    return command;
}

Result<SecretBytes> SecureChannelSession::nextFlight() {
    const SecretBytes flight = handshake_->takeFlight();
    if (flight.empty()) return records_.raise(SslAlert::HandshakeFailure);  // the last answer stopped short
    return handshakeCommand(flight);
}

PalStatus SecureChannelSession::handBack(const SslExchange& exchange) {
    PAL_TRY_ASSIGN(const SecretBytes command, handBackCommand());
    return exchange(command).status();
}

Result<SecretBytes> SecureChannelSession::handBackCommand() {
    PAL_TRY_ASSIGN(const SecretBytes master, agreement_.master.reveal());
    PAL_TRY_ASSIGN(const SecretBytes state, records_.save());
    SecretBytes saved = SecretWriter().bytes(master).bytes(state).u16(agreement_.suite.id).take();
    saved.resize(kSavedSessionSize);

    AesBlock iv;
    PAL_TRY(random_(iv));
    SecretWriter request;
    request.u8(kSessionSaveCommand).bytes(agreement_.mixedRandoms).bytes(iv);
    PAL_TRY_ASSIGN(const SecretBytes key, sessionKey_.reveal());
    PAL_TRY(palCryptoEncrypt(saved, key, iv, PAL_CRYPTO_AES_CBC));
    return request.bytes(saved).take();
}

Result<SecretBytes> SecureChannelSession::scsSslMakeAppRecord(ByteView request) {
    if (failed_) return palFail(KSR_STATUS_CHANNEL_FAILED);
    return records_.scsSslMakeRecord(SslContent::ApplicationData, request);
}

Result<SecretBytes> SecureChannelSession::readReply(ByteView reply) {
    if (failed_) return palFail(KSR_STATUS_CHANNEL_FAILED);
    if (reply.size() < kSslHeaderSize) return records_.raise(SslAlert::IllegalParameter);
    PAL_TRY_ASSIGN(ApplicationData data, scsSslReadRecords(reply, nullptr));
    if (!data) return palFail(KSR_STATUS_CHANNEL_MALFORMED);
    return *std::move(data);
}

// `handshake` is null once the session is established.
auto SecureChannelSession::scsSslReadRecords(ByteView records, SslHandshake* handshake) -> Result<ApplicationData> {
    ApplicationData data;
    for (ByteReader in(records); in.remaining() >= kSslHeaderSize;) {
        PAL_TRY_ASSIGN(SslRecord record, records_.readRecord(in));
        if (record.type == SslContent::ApplicationData && (!handshake || handshake->complete())) {
            data = std::move(record.data);
        } else {
            PAL_TRY(onControlRecord(record, handshake));
        }
    }
    return data;
}

PalStatus SecureChannelSession::onControlRecord(const SslRecord& record, SslHandshake* handshake) {
    if (record.type == SslContent::Alert) return onAlert(record.data, handshake);
    if (record.type == SslContent::Handshake) {
        return handshake ? handshake->scsSslHandleHandshake(record.data) : records_.raise(SslAlert::IllegalParameter);
    }
    if (record.type == SslContent::ChangeCipherSpec && handshake) return handshake->onChangeCipherSpec(record.data);
    return records_.raise(SslAlert::UnexpectedMessage);
}

PalStatus SecureChannelSession::onAlert(ByteView alert, SslHandshake* handshake) {
    ByteReader in(alert);
    const SslAlertLevel level{in.u8()};
    const SslAlert description{in.u8()};
    if (!in.ok()) return records_.raise(SslAlert::IllegalParameter);
    if (level != SslAlertLevel::Warning || description != SslAlert::HandshakeComplete) {
        fail();
        return palFail(KSR_STATUS_CHANNEL_ALERT_RECEIVED);
    }
    if (handshake) handshake->onAcknowledged();
    return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> SecureChannelSession::close() {
    if (failed_) return palFail(KSR_STATUS_CHANNEL_FAILED);
    Result<SecretBytes> alert = records_.scsSslMakeAlert(SslAlert::CloseNotify);
    fail();
    return alert;
}

void SecureChannelSession::fail() {
    failed_ = true;
    records_ = {};
    agreement_.master = {};
    sessionKey_ = {};
}

}  // namespace ksr
