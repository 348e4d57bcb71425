#include "scs/sensor_reads.h"

#include "scs/commands/commands.h"

namespace ksr {
namespace {

constexpr Millis kFlashReadTimeout = 30000;
constexpr Millis kClosingPacketTimeout = 2000;

constexpr Millis kStalePacketTimeout = 23;
constexpr int kMostStalePackets = 6;

// Where a blocking read's completion leaves its outcome; shared, because the read may outlive the wait.
struct ReadOutcome {
    std::shared_ptr<std::optional<Result<Bytes>>> slot = std::make_shared<std::optional<Result<Bytes>>>();

    ScsReadCompletion completion() const {
        return [shared = slot](PalStatus status, ByteSpan data) {
            *shared = status == PAL_STATUS_SUCCESS ? Result<Bytes>(copyOf(data)) : status;
        };
    }
    bool arrived() const { return slot->has_value(); }
    Result<Bytes> take() { return std::move(**slot); }
};

PalStatus flush(SensorDevice& device, TransferQueue queue) {
    PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
    return palSensorFlushQueue(*transport, queue);
}

// From firmware 5.2 on, data that ends on a full packet is followed by an empty one.
bool sendsClosingPacket(const SensorDevice& device, size_t length) {
    const std::optional<ScsFirmwareVersion> version = device.version.get();
    return device.isPelmo() && length % kBulkPacketSize == 0 &&
           (!version || (version->major == 5 && version->minor >= 2));
}

// Queues a read of `length` bytes, has `trigger` make the sensor send them, and waits for them.
template <class Trigger>
ScsTask<Result<Bytes>> readData(ScsTaskLink& link, uint32_t length, Millis timeout, Trigger trigger) {
    ReadOutcome read;
    PAL_CO_TRY(scsSensorQueueFpRead(link.sensor(), length, read.completion()));
    PAL_CO_TRY(scsSensorStartFpRead(link.sensor()));
    PAL_CO_TRY(co_await trigger());
    PAL_CO_TRY(co_await link.fingerprintData([&] { return read.arrived(); }, timeout));
    co_return read.take();
}

// A Pelmo reads the chip itself, given the opcode.
ScsTask<PalStatus> askPelmoForFlash(ScsTaskLink& link, uint32_t address, uint32_t length, uint8_t opcode) {
    co_return statusOf(co_await link.ask(scsBuildSpiFlash(address, length, {}, opcode)));
}

ScsTask<Result<Bytes>> readFlash(ScsTaskLink& link, uint32_t address, SecretBytes command, uint32_t length) {
    SensorDevice& device = link.device();
    const auto sendCommand = [&] {
        return device.isPelmo() ? askPelmoForFlash(link, address, length, command[0])
                                : scsTaskSpiSlaveFastRead(link, command, length);
    };
    PAL_CO_TRY_ASSIGN(Bytes received, co_await readData(link, length, kFlashReadTimeout, sendCommand));
    if (received.size() != length) co_return palFail(KSR_STATUS_BAD_LENGTH);

    const auto nothing = []() -> ScsTask<PalStatus> { co_return PAL_STATUS_SUCCESS; };
    if (sendsClosingPacket(device, length)) PAL_CO_TRY(co_await readData(link, 1, kClosingPacketTimeout, nothing));
    co_return received;
}

// Reads until the pipe's time-out shows that nothing more is there.
PalStatus drainInterruptPipe(ScsSensor& sensor, SensorDevice& device) {
    for (int packet = 0; packet < kMostStalePackets; ++packet) {
        ReadOutcome read;
        PAL_TRY(scsSensorQueueInterruptRead(sensor, kInterruptPacketSize, read.completion()));
        const PalStatus waited = scsDeviceWaitCommands(device, [&] { return read.arrived(); }, kScsTimeout);
        if (waited != PAL_STATUS_SUCCESS || !read.take().ok()) {
            palTolerate(scsSensorCancelInterruptRead(sensor, true));
            return waited;
        }
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus scsSensorQueueFpRead(ScsSensor& sensor, uint32_t length, ScsReadCompletion completion) {
    return scsSensorQueueFpReadEx(sensor, length, false, std::move(completion));
}

PalStatus scsSensorQueueFpReadEx(ScsSensor& sensor, uint32_t length, bool firstBuffer, ScsReadCompletion completion) {
    if (length == 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        // Firmware 5.1 may send up to a packet more than it was asked for.
        const size_t room = size_t{length} + (device.isFirmware(5, 1) ? kBulkPacketSize : 0);
        const auto mode = firstBuffer ? QueuedReadRequest::Mode::Split : QueuedReadRequest::Mode::Whole;
        const auto buffer = QueuedReadRequest::toRead(room, sensor.subsystem.wakeEvent, mode);
        return scsDeviceQueueRead(device, TransferQueue::Fingerprint, {buffer, length, std::move(completion)});
    });
}

PalStatus scsSensorStartFpRead(ScsSensor& sensor) {
    return scsOnDevice(sensor, [](SensorDevice& device) {
        PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
        return palSensorStartFingerprintReads(*transport);
    });
}

PalStatus scsSensorStopFpRead(ScsSensor& sensor) {
    return scsOnDevice(sensor, [](SensorDevice& device) {
        device.capture.locked = false;
        // A completion of data that had already arrived may queue the next read.
        const Deadline deadline(kScsTimeout);
        do {
            PAL_TRY(flush(device, TransferQueue::Fingerprint));
            scsServiceProcessFingerprintData(device);
            if (device.queues.fingerprint.empty()) return PAL_STATUS_SUCCESS;
        } while (!deadline.passed());
        return palFail(PAL_STATUS_TIMEOUT);
    });
}

PalStatus scsSensorWaitFpTransfer(ScsSensor& sensor, const std::function<bool()>& done, Millis timeout) {
    return scsOnDevice(sensor, [&](SensorDevice& device) { return scsDeviceWaitFingerprint(device, done, timeout); });
}

Result<Bytes> scsSensorReadFpData(ScsSensor& sensor, uint32_t length, Millis timeout,
                                  const std::function<PalStatus()>& trigger) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<Bytes> {
        ReadOutcome read;
        PAL_TRY(scsSensorQueueFpRead(sensor, length, read.completion()));
        PAL_TRY(trigger());
        PAL_TRY(scsDeviceWaitFingerprint(device, [&] { return read.arrived(); }, timeout));
        return read.take();
    });
}

PalStatus scsSensorSpiFlashTransfer(ScsSensor& sensor, uint32_t address, ByteView command, ByteSpan data) {
    if (command.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const Bytes answer, scsRunInPlace(sensor, [&](ScsTaskLink& link) {
                       return scsTaskSpiFlashTransfer(link, address, secretCopyOf(command),
                                                      static_cast<uint32_t>(data.size()));
                   }));
    storeBytes(data, 0, answer);
    return PAL_STATUS_SUCCESS;
}

ScsTask<Result<Bytes>> scsTaskSpiFlashTransfer(ScsTaskLink& link, uint32_t address, SecretBytes command,
                                               uint32_t length) {
    SensorDevice& device = link.device();
    if (command.empty()) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    // A capture's reads are queued ahead of ours, and stopping would take them away.
    if (device.capture.locked || !device.queues.fingerprint.empty()) co_return palFail(KSR_STATUS_SENSOR_BUSY);
    Result<Bytes> answer = co_await readFlash(link, address, std::move(command), length);
    palTolerate(scsSensorStopFpRead(link.sensor()));
    device.queues.hold = false;
    co_return answer;
}

Result<std::shared_ptr<ScsFlashState>> scsSensorGetFlashContextSlot(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return std::shared_ptr<ScsFlashState>(device, &device->flash);
}

PalStatus scsSensorQueueInterruptRead(ScsSensor& sensor, uint32_t length, ScsReadCompletion completion) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        const auto buffer = QueuedReadRequest::toRead(length, sensor.subsystem.wakeEvent);
        return scsDeviceQueueRead(device, TransferQueue::Interrupt, {buffer, length, std::move(completion)});
    });
}

Result<bool> scsSensorCancelInterruptRead(ScsSensor& sensor, bool dropCallbacks) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<bool> {
        if (!device.settings.useInterruptEndpoint) return false;
        for (ScsRead& read : device.queues.interrupt) {
            read.cancelled = true;
            if (dropCallbacks) read.completion = nullptr;
        }
        PAL_TRY(flush(device, TransferQueue::Interrupt));
        return true;
    });
}

PalStatus scsSensorFlushInterruptPipe(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (!device.settings.useInterruptEndpoint) return PAL_STATUS_SUCCESS;
        PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
        PAL_TRY_ASSIGN(const Millis usual, palSensorGetPipeTimeout(*transport, UsbPipe::Interrupt));
        PAL_TRY(palSensorSetPipeTimeout(*transport, UsbPipe::Interrupt, kStalePacketTimeout));
        const PalStatus status = drainInterruptPipe(sensor, device);
        palTolerate(palSensorSetPipeTimeout(*transport, UsbPipe::Interrupt, usual));
        return status;
    });
}

}  // namespace ksr
