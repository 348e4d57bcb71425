// The digest of a capture's data. The sensor makes the same one, so it proves that a match was made on its own image.
#pragma once

#include "pal/crypto/hash.h"

namespace ksr {

// Belongs to one thread at a time.
class ScsFpDigest {
public:
    using Block = SecretArray<32>;

    enum class Kind {
        Hmac,        // HMAC-SHA-256 under the key
        Sha256,      // for these two the key only masks the result, on its way back to the sensor
        SampledMd5,  // of one segment in sixteen
    };

    // Starts a digest with a new random key.
    PalStatus begin(Kind kind, size_t segmentLength);
    // These two do nothing unless one was begun. A failure forgets it.
    PalStatus feed(ByteView data);
    PalStatus finish();
    // Drops one that is in the making, the last value, and the key.
    void forget();

    // Takes in data that reached the host by another road, after finish().
    PalStatus mixIn(ByteView data);

    const Block& key() const { return key_; }
    const Block& value() const { return value_; }  // zeros when there is none; MD5 fills the first half

private:
    PalStatus feedSampled(ByteView data);

    Block key_;
    Block value_;
    std::optional<PalHmacObject> hmac_;
    PalHashObject hash_;
    size_t segmentLength_ = 0;  // 0: every byte counts
    size_t position_ = 0;       // within the sixteen segments
};

}  // namespace ksr
