#include "scs/security/channel.h"

#include "pal/event_log.h"
#include "scs/commands/commands.h"
#include "scs/hotplug.h"
#include "scs/security/channel_keys.h"
#include "scs/security/session.h"

namespace ksr {
namespace {

constexpr uint32_t kSetUpReplySize = 256;
constexpr uint32_t kClosingReplySize = 2404;
constexpr Millis kClosingWait = 100;
constexpr uint32_t kChannelAlertEvent = 0xC0040028;

class DeviceChannel final : public ScsSecureChannel {
public:
    explicit DeviceChannel(SensorDevice& device) : device_(device) {}

    PalStatus establish(ScsSensor& sensor) {
        if (!session_) session_.emplace();
        established_ = setUp(sensor) == PAL_STATUS_SUCCESS;
        if (established_) return PAL_STATUS_SUCCESS;
        session_.reset();
        return palFail(KSR_STATUS_CHANNEL_SETUP_FAILED);
    }

    PalStatus wrap(SecretBytes& request, uint32_t& replySize) override {
        PAL_TRY_ASSIGN(request, session_->scsSslMakeAppRecord(request));
        replySize += kSslRecordOverhead;
        return PAL_STATUS_SUCCESS;
    }

    PalStatus unwrap(SecretBytes& reply) override {
        if (!established_) return palFail(KSR_STATUS_CHANNEL_NOT_ESTABLISHED);
        Result<SecretBytes> plain = session_->readReply(reply);
        const std::optional<SslAlert> alert = session_->takeRaisedAlert();
        if (alert && !device_.security.alertSuppression) report(*alert);
        PAL_TRY_ASSIGN(reply, std::move(plain));
        return PAL_STATUS_SUCCESS;
    }

    bool established() const override { return established_; }
    size_t keyLength() const override { return established_ ? session_->keyLength() : 0; }

    void reset() override {
        if (!std::exchange(established_, false) || session_->failed()) session_.reset();
    }

    void close(bool notify) override {
        if (notify && established_) {
            if (const Result<SecretBytes> alert = session_->close(); alert.ok()) {
                palTolerate(sendBare(*alert, kClosingReplySize, kClosingWait));
            }
        }
        established_ = false;
        session_.reset();
    }

private:
    PalStatus setUp(ScsSensor& sensor) {
        const auto exchange = [this](ByteView request) { return sendBare(request, kSetUpReplySize, kScsTimeout); };
        if (session_->holdsSessionKey()) return session_->handBack(exchange);
        PAL_TRY_ASSIGN(SslCredentials credentials, scsSslReadCredentials(sensor));
        return session_->shakeHands(std::move(credentials), exchange);
    }

    Result<SecretBytes> sendBare(ByteView request, uint32_t replySize, Millis timeout) {
        return scsDeviceExecute(
            device_, {.bytes = secretCopyOf(request), .replySize = replySize, .bypassChannel = true}, timeout);
    }

    // The two ends are out of step for good, and only a restart of the device helps.
    void report(SslAlert alert) {
        session_->fail();
        palEventLog(PAL_EVENTLOG_ERROR, kChannelAlertEvent, "Description is: %d", static_cast<int>(alert));
        scsServiceReportMalfunction(device_.subsystem, device_.path);
    }

    SensorDevice& device_;                         // which owns this
    std::optional<SecureChannelSession> session_;  // kept by reset(), for the next set-up to resume
    bool established_ = false;
};

DeviceChannel* channelOf(const SensorDevice& device) {
    return dynamic_cast<DeviceChannel*>(device.security.channel.get());
}

}  // namespace

PalStatus scsSslEstablish(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (scsSslIsEstablished(device)) return PAL_STATUS_SUCCESS;
        if (!channelOf(device)) device.security.channel = std::make_unique<DeviceChannel>(device);
        return channelOf(device)->establish(sensor);
    });
}

Result<uint8_t> scsSslGetKeyLength(const SensorDevice& device) {
    if (!scsSslIsEstablished(device)) return palFail(KSR_STATUS_CHANNEL_NOT_ESTABLISHED);
    return static_cast<uint8_t>(device.security.channel->keyLength());
}

void scsSslClose(SensorDevice& device, bool notify) {
    if (device.security.channel) device.security.channel->close(notify);
}

Result<bool> scsSensorCheckNeedsReinit(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<bool> {
        if (!device.usesSecureChannel()) {
            palTolerate(scsCommandUnloadPatch(sensor));
            return true;
        }
        // A sensor that has lost its session cannot answer, and that is no malfunction.
        const bool suppressed = device.security.alertSuppression.exchange(true);
        const bool answers = scsCommandGetVersion(sensor).ok();
        device.security.alertSuppression = suppressed;
        return !answers;
    });
}

}  // namespace ksr
