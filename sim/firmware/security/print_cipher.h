// Enciphers the lines of a capture, and remembers them, to know later whether a digest is theirs.
#pragma once

#include "sim/firmware/scan_request.h"
#include "sim/firmware/security/primitives.h"

namespace ksr::sim {

// Lines pass unchanged unless the capture asked for encryption. The profile must outlive it.
class PrintCipher {
public:
    explicit PrintCipher(const Profile& profile) : profile_(profile) {}

    // A capture that asks for no digest leaves the last one's standing.
    void begin(const ScanRequest& scan);
    void forget();

    // The stream's first bytes may be in the clear, and are then left out of the digest.
    void skip(size_t clearBytes);
    Bytes forStream(ByteView lines);
    Bytes forRing(ByteView lines);

    // The host took `count` bytes of the stream, and with them a read of its may have ended.
    void noteRead(size_t count, bool readEnded);

    // The host digests whole reads, and may give up before the last: the stream up to the end of any will do.
    // Never true without a capture that asked for a digest, unless the sensor cannot encipher one at all.
    bool isDigestOfLastCapture(ByteView digest) const;

private:
    struct Witness {
        Bytes key;
        size_t lineSize;
        size_t clearBytes = 0;
        size_t taken = 0;
        Bytes lines;
        std::vector<size_t> readEnds;  // places in `lines`
        Bytes ringDigest;
    };

    Bytes digestUpTo(size_t end) const;

    const Profile& profile_;
    std::optional<Aes> first_;  // as the capture began
    std::optional<Aes> stream_;
    std::optional<Witness> witness_;
    bool witnessing_ = false;  // the present capture is the witness's
};

}  // namespace ksr::sim
