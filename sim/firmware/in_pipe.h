// Bytes that wait in the sensor for the host to read them.
#pragma once

#include "sim/host/usb_device.h"

namespace ksr::sim {

// Holds at most one message. Its owner does the locking.
class InPipe {
public:
    // What follows a message that fills its last read exactly.
    enum class Ending { Nothing, EmptyPacket };

    static constexpr size_t kPacketSize = 64;

    void append(ByteView data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void end(Ending ending = Ending::Nothing) {
        ended_ = true;
        ending_ = ending;
    }
    void send(ByteView message, Ending ending = Ending::Nothing) {
        clear();
        append(message);
        end(ending);
    }
    void clear() { *this = {}; }

    size_t size() const { return bytes_.size(); }
    bool idle() const { return bytes_.empty() && !ended_; }

    Delivery read(ByteSpan room) {
        const size_t count = std::min(room.size(), bytes_.size());
        std::copy_n(bytes_.begin(), count, room.begin());
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));

        const bool owesEmptyPacket = ending_ == Ending::EmptyPacket && count == room.size();
        const bool last = ended_ && bytes_.empty() && !owesEmptyPacket;
        if (last) ended_ = false;
        return {count, last};
    }

private:
    Bytes bytes_;
    bool ended_ = false;
    Ending ending_ = Ending::Nothing;
};

}  // namespace ksr::sim
