#include "client/sensor.h"
#include "scs/flash/areas.h"
#include "tests/credentials/caller_owned.h"
#include "tests/credentials/capsule_forge.h"
#include "tests/credentials/vectors.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

// What the maker's tool puts into a sensor's flash.
Bytes keyRecordFor(const SystemUuid& machine, const RsaKeyPair& keys) {
    ByteWriter block;
    block.u32(keys.publicKey.exponent).bytes(keys.publicKey.modulus).bytes(*keys.privateKey.blob.reveal()).padTo(1456);
    SecretBytes iv = kSsoIvSetting.readExact();
    EXPECT_OK(palCryptoEncrypt(block.written(), *scsSsoDeriveKey(machine), iv, PAL_CRYPTO_AES_CBC));
    return ByteWriter().text("OLKS").padTo(36).bytes(block.written()).padTo(1536).take();
}

class Capsule : public testing::Test {
protected:
    // The payload, "rejected", or the status.
    std::string opened(ByteView capsule, LocalTime time = kVectorTime, SystemUuid machine = vectorMachine()) const {
        const Result<SsoPayload> payload = scsSsoUnseal(keys.privateKey, {machine, time}, capsule);
        if (!payload.ok()) return palFormat("status %u", payload.status());
        return *payload ? std::string(textOf(**payload)) : "rejected";
    }

    Bytes sealed(std::string_view payload, LocalTime time, uint32_t lifetime) const {
        return *scsSsoSeal(keys.publicKey, {vectorMachine(), time}, viewOf(payload), lifetime);
    }

    const RsaKeyPair keys = vectorKeys();
};

TEST_F(Capsule, TheVectorOpensOnItsOwnMachineOnly) {
    EXPECT_EQ(opened(dataFile("capsule.bin")), kVectorPayload);
    EXPECT_EQ(opened(dataFile("capsule.bin"), kVectorTime, SystemUuid{1}), "rejected");
}

TEST_F(Capsule, PayloadsArePaddedToWholeBlocks) {
    for (const auto& [length, size] : {std::pair{0u, 353u}, {1u, 369u}, {20u, 385u}, {32u, 385u}, {33u, 401u}}) {
        const std::string payload(length, 'p');
        const Bytes capsule = sealed(payload, kVectorTime, 0);
        EXPECT_EQ(capsule.size(), size);
        EXPECT_EQ(opened(capsule), payload);
    }
}

TEST_F(Capsule, Expires) {
    constexpr uint32_t kHour = 2048;
    constexpr uint32_t kDay = 1u << 27;
    const std::tuple<LocalTime, uint32_t, LocalTime, bool> cases[] = {
        {kVectorTime, 64, {2026, 6, 15, 12, 32, 1}, true},
        {kVectorTime, 64, {2026, 6, 15, 12, 32, 2}, false},
        {kVectorTime, 64, {2026, 6, 15, 12, 29, 58}, false},
        {kVectorTime, 64, {2026, 7, 1, 12, 30, 0}, false},  // a negative difference
        {kVectorTime, 24 * kHour, {2027, 6, 15, 0, 0, 0}, false},
        {kVectorTime, kDay, {2026, 7, 15, 12, 30, 0}, false},
        {kVectorTime, kDay, {2026, 6, 16, 12, 30, 0}, true},
        {{2026, 6, 15, 23, 59, 0}, kHour, {2026, 6, 16, 0, 0, 0}, false},
        {{2028, 2, 5, 9, 0, 0}, 64, {2028, 2, 5, 9, 1, 0}, true},
        {{2028, 2, 5, 9, 0, 0}, 64, {2028, 3, 5, 9, 1, 0}, false},  // the year has reached the month's bits
    };
    int row = 0;
    for (const auto& [sealedAt, lifetime, openedAt, opens] : cases) {
        EXPECT_EQ(opened(sealed("p", sealedAt, lifetime), openedAt), opens ? "p" : "rejected") << "row " << row++;
    }
}

TEST_F(Capsule, DamageAndFalseLengthsGiveNoPayload) {
    const Bytes capsule = dataFile("capsule.bin");
    for (const size_t place : {257, 289, 321, 384}) {
        Bytes damaged = capsule;
        damaged[place] ^= 1;
        EXPECT_EQ(opened(damaged), "rejected") << place;
    }
    for (const size_t size : {0, 321, 337, 384}) EXPECT_EQ(opened(slice(capsule, 0, size)), "status 17") << size;

    const auto claiming = [&](uint32_t length) {
        ByteWriter region;
        region.bytes(vectorMachine()).u32(palTimeGetPacked(kVectorTime)).u32(0).u32(0).u32(length).fill(16, 'p');
        return opened(capsuleAround(region.take(), keys.publicKey));
    };
    EXPECT_EQ(claiming(16), std::string(16, 'p'));
    EXPECT_EQ(claiming(17), "status 17");
    EXPECT_EQ(claiming(0xFFFFFFFF), "status 17");
}

class CapsuleOnSensor : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(, CapsuleOnSensor, testing::Values("sorvix-430", "sorvix-440"), nameOfProfile);

TEST_P(CapsuleOnSensor, UsesTheKeyRecordInItsFlash) {
    TestClock clock;
    clock.setSecondsSince1970(1781526600);  // 12:30 UTC: ten minutes on, it is the same day in every zone
    const OwnedSensorRig rig(GetParam());
    ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
    const auto install = [&, keys = vectorKeys()] {
        const uint32_t address = xksnFlashLayoutOf(**scsDeviceAcquire(sensor)).efiOffset;
        rig.device->flash().poke(address, keyRecordFor(*palSysInfoGetSystemUuid(), keys));
    };
    const auto seal = [&](KsrBuffer& out) {
        return ::ksrPrepareSSOCapsule(rig.sensor, 20, viewOf(kVectorPayload).data(), 2048, &out);
    };
    CallerOwned capsule;
    const auto isRejected = [&] {
        KsrBuffer out{1, capsule.data};
        return ::ksrGetSSOPayloadFromCapsule(rig.sensor, capsule.length, capsule.data, &out) == PAL_STATUS_SUCCESS &&
               out.length == 0 && !out.data;
    };
    EXPECT_STATUS(PAL_STATUS_NOT_FOUND, seal(capsule));
    EXPECT_STATUS(PAL_STATUS_NOT_SUPPORTED, ::ksrGenerateAndStoreSSOKeys(rig.sensor, nullptr));

    install();
    ASSERT_OK(seal(capsule));
    const Bytes before = copyOf(capsule.view());
    CallerOwned payload;
    ASSERT_OK(::ksrGetSSOPayloadFromCapsule(rig.sensor, capsule.length, capsule.data, &payload));
    EXPECT_EQ(payload.text(), kVectorPayload);
    EXPECT_EQ(copyOf(capsule.view()), before);
    EXPECT_FALSE(*xksnAreaIsOpen(sensor, XksnArea::EfiImage));

    clock.setSecondsSince1970(1781526600 + 2 * 3600);
    EXPECT_TRUE(isRejected());
    clock.setSecondsSince1970(1781526600 + 600);

    if (!becomeMachine(2)) return;
    CallerOwned unusable;
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, seal(unusable));
    EXPECT_TRUE(isRejected());
    install();
    EXPECT_TRUE(isRejected());
}

// The result, or the status.
std::string converted(std::string_view data, bool seal, uint64_t time, const char* binding = kVectorBinding.data()) {
    CallerOwned out;
    const PalStatus status = ::ksrSSOEncryptORDecryptUserSSOData(
        viewOf(data).data(), static_cast<uint32_t>(data.size()), &out.data, &out.length,
        reinterpret_cast<const uint8_t*>(binding), kVectorBinding.size(), seal, static_cast<uint32_t>(time),
        static_cast<uint32_t>(time >> 32));
    EXPECT_EQ(out.data != nullptr, status == PAL_STATUS_SUCCESS);
    return status == PAL_STATUS_SUCCESS ? out.text() : palFormat("status %u", status);
}

TEST(SealedUserData, TheVectorOpensForTwoMinutesWithItsBinding) {
    useVectorConstants();
    const std::string block(textOf(dataFile("user_data.bin")));
    EXPECT_EQ(converted(block, false, 1000), kVectorUserData);
    EXPECT_EQ(converted(block, false, 1119), kVectorUserData);
    for (const uint64_t time : {999ull, 1120ull, 1000 + (1ull << 32)}) {
        EXPECT_EQ(converted(block, false, time), "status 34");
    }
    EXPECT_NE(converted(block, false, 1000, "session 8"), kVectorUserData);
}

TEST(SealedUserData, RoundTripsAndRefusesBadLengths) {
    constexpr uint64_t kLate = 5ull << 32;
    EXPECT_EQ(converted(converted(kVectorUserData, true, kLate), false, kLate + 119), kVectorUserData);
    EXPECT_EQ(converted(converted(kVectorUserData, true, 0), false, kLate), kVectorUserData);
    EXPECT_EQ(converted(converted(kVectorUserData, true, 1, nullptr), false, 1, std::string(9, 0).data()),
              kVectorUserData);
    EXPECT_NE(converted(kVectorUserData, true, 1), converted(kVectorUserData, true, 1));

    EXPECT_EQ(converted("", true, 0), "status 40");
    EXPECT_EQ(converted(std::string(20, 0), true, 0), "status 54");
    EXPECT_EQ(converted(std::string(23, 0), false, 0), "status 7");
    EXPECT_EQ(converted(std::string(25, 0), false, 0), "status 54");
}

}  // namespace
}  // namespace ksr::test
