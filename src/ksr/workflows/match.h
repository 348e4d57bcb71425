// Matching an image against the users of an application storage. A Match is made in one place, after the engine has
// accepted the finger and the sensor, where it protects the template, has confirmed that; every failure is a status.
#pragma once

#include "ksr/workflows/payload.h"
#include "ksr/workflows/users.h"
#include "mss/matcher.h"

namespace ksr {

struct MatchQuery {
    std::optional<ByteView> userId;      // none: anyone
    std::optional<uint32_t> payloadKey;  // none: the payload stays closed
    // The engine's word alone, as for a finger that is enrolled already: the sensor is asked to confirm nothing and
    // releases nothing, so any image will do.
    bool byEngineAlone = false;
};

struct Match {
    uint32_t finger = 0;
    SecretBytes userId;
    PayloadEntry payload;
};

// Leaves the sensor no match to confirm, so that no secret is released on the strength of a swipe that did not match.
void ksrExForgetMatch(const KsrSensor& sensor);

// The first user who matches; KSR_STATUS_NO_MATCH. Any failure forgets the match before. KSR_STATUS_NO_SUCH_PAYLOAD
// when the finger matches without the key.
Result<Match> ksrExMatchUsers(const KsrSensor& sensor, const MatcherPtr& matcher, DssAppStorage& appStorage,
                              const ImagePtr& image, const MatchQuery& query);

// The same with a matcher of its own.
Result<Match> ksrExMatchImage(const KsrSensor& sensor, uint32_t matcherType, DssAppStorage& appStorage,
                              const ImagePtr& image, const MatchQuery& query);

inline PalStatus ksrExVerifyImage(const KsrSensor& sensor, uint32_t matcherType, DssAppStorage& appStorage,
                                  const ImagePtr& image, ByteView userId, uint32_t payloadKey) {
    return ksrExMatchImage(sensor, matcherType, appStorage, image, {userId, payloadKey}).status();
}

// The sensor confirms a match by the digest of its last capture, whichever image was matched, and a sensor that
// enciphers no capture has no digest and confirms any. So a secret may follow only a match of the image of the
// device's last capture, as the library itself numbers them: KSR_STATUS_NOT_AUTHORIZED for any other.
PalStatus ksrExCheckLastCapture(const KsrSensor& sensor, uint64_t capture);

// Opens a protected record in the sensor and has it confirm a match with the last capture, with nothing in between.
// Gives the secret that was protected with the template. Without `data`, the command carries the template part.
Result<SecretBytes> ksrExConfirmMatch(const KsrSensor& sensor, ByteView packed,
                                      std::optional<ByteView> data = std::nullopt);

}  // namespace ksr
