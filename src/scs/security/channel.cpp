#include "scs/security/channel.h"

#include "pal/event_log.h"
#include "scs/commands/commands.h"
#include "scs/commands/send.h"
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

    // Null while the sensor's answer is awaited.
    std::optional<PalStatus> establish(ScsSensor& sensor, ScsAsker& asker) {
        if (driver_ && driver_ != &asker) return palFail(KSR_STATUS_SENSOR_BUSY);  // another caller's is under way
        driver_ = &asker;
        for (;;) {
            switch (step_) {
                case Step::Begin: {
                    if (!session_) session_.emplace();
                    Result<SecretBytes> first = begin(sensor);
                    if (!first.ok()) return finish(first.status());
                    command_ = *std::move(first);
                    step_ = session_->holdsSessionKey() ? Step::HandBack : Step::Handshake;
                    break;
                }
                case Step::Handshake: {
                    const std::optional<Result<SecretBytes>> answer = ask(sensor, asker);
                    if (!answer) return std::nullopt;
                    if (driver_ != &asker) return palFail(KSR_STATUS_CHANNEL_SETUP_FAILED);  // abandoned meanwhile
                    Result<std::optional<SecretBytes>> next =
                        answer->ok() ? session_->onHandshakeAnswer(**answer) : answer->status();
                    if (next.ok() && !*next) return finish(PAL_STATUS_SUCCESS);
                    if (next.ok()) {
                        command_ = **std::move(next);
                        break;
                    }
                    failure_ = next.status();
                    command_ = session_->abandonHandshake();
                    if (!command_) return finish(failure_);
                    step_ = Step::Alert;
                    break;
                }
                case Step::HandBack:
                case Step::Alert: {
                    const std::optional<Result<SecretBytes>> answer = ask(sensor, asker);
                    if (!answer) return std::nullopt;
                    if (driver_ != &asker) return palFail(KSR_STATUS_CHANNEL_SETUP_FAILED);
                    return finish(step_ == Step::HandBack ? answer->status() : failure_);
                }
            }
        }
    }

    // A set-up that nobody will ask for again leaves nothing behind, not even what the sensor was sent.
    void abandon() {
        if (!driver_) return;
        if (step_ != Step::Begin) driver_->cancel(device_);
        resetSetUp();
        established_ = false;
        session_.reset();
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
        abandon();
        if (!std::exchange(established_, false) || session_->failed()) session_.reset();
    }

    void close(bool notify) override {
        abandon();
        if (notify && established_) {
            if (const Result<SecretBytes> alert = session_->close(); alert.ok()) sendClosingAlert(*alert);
        }
        established_ = false;
        session_.reset();
    }

private:
    enum class Step {
        Begin,      // nothing sent
        Handshake,  // a flight is out
        HandBack,   // the saved session is out
        Alert,      // the handshake failed, and the sensor is being told why
    };

    // The first command: the session handed back under the sensor's key, or a handshake with the keys that were stored.
    Result<SecretBytes> begin(ScsSensor& sensor) {
        if (session_->holdsSessionKey()) return session_->handBackCommand();
        PAL_TRY_ASSIGN(SslCredentials credentials, scsSslReadCredentials(sensor));
        return session_->beginHandshake(std::move(credentials));
    }

    // The commands of the set-up pass the channel by, and a handshake's answer comes whole.
    std::optional<Result<SecretBytes>> ask(ScsSensor& sensor, ScsAsker& asker) const {
        return asker.ask(
            sensor,
            ScsCommandRequest{.bytes = secretCopyOf(*command_), .replySize = kSetUpReplySize, .bypassChannel = true});
    }

    PalStatus finish(PalStatus status) {
        resetSetUp();
        established_ = status == PAL_STATUS_SUCCESS;
        if (established_) return PAL_STATUS_SUCCESS;
        session_.reset();
        return palFail(KSR_STATUS_CHANNEL_SETUP_FAILED);
    }

    void resetSetUp() {
        driver_ = nullptr;
        step_ = Step::Begin;
        command_.reset();
        failure_ = PAL_STATUS_SUCCESS;
    }

    Result<SecretBytes> sendBare(ByteView request, uint32_t replySize, Millis timeout) {
        return scsDeviceExecute(
            device_, {.bytes = secretCopyOf(request), .replySize = replySize, .bypassChannel = true}, timeout);
    }

    // The transport writes a command only once the reply before it has come, and a sensor that has fallen silent never
    // sends the one that is out. That one is given up, since the session ends, and so are the commands queued behind
    // it: else the next of them would be written first, with the alert's read for its reply, and the alert would wait
    // behind it in turn. Each of them ends once, with a failure. The alert goes at once; it waits for its write, not
    // for its reply.
    void sendClosingAlert(ByteView alert) {
        if (device_.queues.commands.empty()) return palTolerate(sendBare(alert, kClosingReplySize, kClosingWait));
        if (const Result<SensorRecord*> transport = scsDeviceTransport(device_); transport.ok()) {
            palTolerate(palSensorFlushQueue(**transport, TransferQueue::Request));
            palTolerate(palSensorFlushQueue(**transport, TransferQueue::Reply));
        }
        const Result<ScsSequence> sent = scsDeviceTransfer(
            device_, {.bytes = secretCopyOf(alert), .replySize = kClosingReplySize, .bypassChannel = true}, {});
        if (!sent.ok()) return;
        const auto queued = std::ranges::find(device_.queues.commands, *sent, &ScsTransfer::sequence);
        if (queued == device_.queues.commands.end() || queued->held) return;  // held, it cannot go before the close
        const std::shared_ptr<QueuedReadRequest> write = queued->request;
        palTolerate(scsDeviceWaitCommands(device_, [&write] { return write->finished(); }, kClosingWait));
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
    // The set-up under way, and whose asker it waits for.
    ScsAsker* driver_ = nullptr;
    Step step_ = Step::Begin;
    std::optional<SecretBytes> command_;  // what was sent last
    PalStatus failure_ = PAL_STATUS_SUCCESS;
};

DeviceChannel* channelOf(const SensorDevice& device) {
    return dynamic_cast<DeviceChannel*>(device.security.channel.get());
}

}  // namespace

std::optional<PalStatus> scsSslEstablishWith(ScsSensor& sensor, SensorDevice& device, ScsAsker& asker) {
    if (scsSslIsEstablished(device)) return PAL_STATUS_SUCCESS;
    if (!channelOf(device)) device.security.channel = std::make_unique<DeviceChannel>(device);
    return channelOf(device)->establish(sensor, asker);
}

PalStatus scsSslEstablish(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        ScsBlockingAsker inPlace;
        return *scsSslEstablishWith(sensor, device, inPlace);
    });
}

void scsSslAbandonSetUp(SensorDevice& device) {
    if (DeviceChannel* const channel = channelOf(device)) channel->abandon();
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
