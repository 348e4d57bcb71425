// Single-sign-on capsules and sealed user data. The input is taken as a whole capsule, as the region inside one whose
// digests are right, and as a sealed block.
#include "fuzz/fuzzer.h"
#include "ksr/credentials/sso_user_data.h"
#include "tests/credentials/capsule_forge.h"

namespace ksr::fuzz {
namespace {

constexpr SsoOccasion kNow{{1, 2, 3}, {2026, 6, 15, 12, 30, 0}};
constexpr uint64_t kSeconds = 1000;

const RsaKeyPair& keys() {
    static const RsaKeyPair pair = *palCryptoRsaKeyPairGenerate(2048, RsaUsage::KeyExchange);
    return pair;
}

void open(ByteView capsule) {
    constexpr size_t kBeforePayload = 353;
    const Result<SsoPayload> payload = scsSsoUnseal(keys().privateKey, kNow, capsule);
    if (payload.ok() && *payload) require(kBeforePayload + (*payload)->size() <= capsule.size());
}

}  // namespace

std::vector<Bytes> seeds() {
    const Bytes payload(32, 'p');
    return {
        *scsSsoSeal(keys().publicKey, kNow, payload, 64),
        ByteWriter().bytes(kNow.machine).u32(palTimeGetPacked(kNow.time)).u32(64).u32(0).u32(32).bytes(payload).take(),
        copyOf(*ksrSsoSealUserData(payload, {}, kSeconds)),
    };
}

void run(ByteView input) {
    open(input);
    open(test::capsuleAround(copyOf(input), keys().publicKey));
    const Result<SecretBytes> data = ksrSsoOpenUserData(input, {}, kSeconds);
    require(!data.ok() || data->size() + 24 == input.size());
}

}  // namespace ksr::fuzz
