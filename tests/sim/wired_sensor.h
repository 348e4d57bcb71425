// A simulated sensor on the bench: its pipes are worked by hand, with no host and no library.
#pragma once

#include "sim/firmware/sensor.h"

namespace ksr::test {

class WiredSensor : public sim::Sensor, private sim::UsbPort {
public:
    explicit WiredSensor(std::string_view profileName, uint32_t unit = 1) : Sensor(profileName, unit) {
        powerOn(*this);
    }

    // What one read gets at once.
    Bytes take(sim::Pipe pipe, size_t room = 1 << 20) {
        Bytes data(room);
        data.resize(read(pipe, data).count);
        return data;
    }

    Bytes exchange(const Bytes& request) {
        write(request);
        return take(sim::Pipe::Reply, 8192);
    }

    sim::Status statusOf(const Bytes& request) { return sim::Status{loadU16(exchange(request), 0)}; }

    static Bytes patchImage(uint32_t type) { return ByteWriter().u16(2).u16(4).text("KSNP").u32(type).u8(7).take(); }

    sim::Status load(uint32_t type) {
        return statusOf(ByteWriter().u8(profile().pelmo() ? 54 : 6).bytes(patchImage(type)).take());
    }

    size_t reenumerations = 0;

private:
    void dataReady(Millis) override {}
    void reenumerate(Millis) override { ++reenumerations; }
};

}  // namespace ksr::test
