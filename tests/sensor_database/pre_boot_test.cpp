#include "client/pre_boot.h"

#include "pal/crypto/checksum.h"
#include "pal/file.h"
#include "tests/sensor_database/fixture.h"

namespace ksr::test {
namespace {

// Mostly blank, so that it is quick to program.
Bytes preBootImage(uint32_t version, size_t size, std::string_view oem = "Kest", size_t checked = 92) {
    const Bytes body = ByteWriter().fill(300, 0x5A).padTo(size - 256 - 4, 0xFF).u32(version).take();
    ByteWriter image;
    image.text("_RUZ").text(oem).padTo(31).u32(version).u32(static_cast<uint32_t>(body.size()));
    image.u32(palCryptoCrc32(body)).padTo(92, 0x21);
    return image.u32(palCryptoCrc32(image.written().first(checked))).padTo(256).bytes(body).take();
}

Result<uint32_t> preBootVersion(const FlashRig& rig) {
    uint32_t version = 0;
    PAL_TRY(::ksrSensorGetEFIImageVersion(rig.sensor, &version));
    return version;
}

TEST(PreBootImage, ReadsBackAndLeavesTheDatabaseIntact) {
    const std::tuple<sim::Profile, uint32_t, uint32_t> cases[] = {
        {sim::profileNamed("sorvix-430"), 0, 0x40000},
        {sim::profileNamed("sorvix-421"), 0, 0x40000},
        {sim::profileNamed("sorvix-460"), 0x2000, 0x4E000},
        {withFlash("sorvix-440", sim::kM25P40), 0x2000, 0x4E000}};
    for (const auto& [profile, offset, size] : cases) {
        SCOPED_TRACE(profile.name);
        FlashRig rig(profile);
        rig.openUsers();
        addUser(rig.app, "ann");
        EXPECT_EQ(scsSensorGetEfiImageInfo(rig.scs()).valueOr({}).size, size);
        const Bytes older = preBootImage(5, size), newer = preBootImage(6, size);

        EXPECT_STATUS(17, xksnEfiImageWrite(rig.scs(), Bytes(size + 1), true));
        ASSERT_OK(xksnEfiImageWrite(rig.scs(), older, false));
        EXPECT_EQ(*scsSensorCheckFlashImage(rig.scs(), newer), ScsEfiImageState::OtherVersion);
        EXPECT_STATUS(8, xksnEfiImageWrite(rig.scs(), newer, false));
        EXPECT_EQ(*scsSensorCheckFlashImage(rig.scs(), newer), ScsEfiImageState::Damaged);
        ASSERT_OK(xksnEfiImageWrite(rig.scs(), newer, true));
        EXPECT_TRUE(rig.chip().peek(offset, size) == newer);
        EXPECT_EQ(*scsSensorCheckFlashImage(rig.scs(), newer), ScsEfiImageState::Same);

        rig.restart();
        EXPECT_EQ(preBootVersion(rig).valueOr(0), 6u);
        rig.openUsers();
        EXPECT_EQ(userNames(rig.app), Names{"ann"});
    }
}

TEST(PreBootImage, HasAVersionOnlyIfItsChecksumsHold) {
    FlashRig rig("sorvix-430");
    EXPECT_STATUS(8, preBootVersion(rig));
    Bytes damaged = preBootImage(7, 1024), endless = damaged;
    damaged.back() ^= 1;
    storeU32(endless, 35, 0xFFFFFF00);
    storeU32(endless, 92, palCryptoCrc32(slice(endless, 0, 92)));
    const std::pair<Bytes, bool> cases[] = {{preBootImage(7, 1024, "Omvo", 91), true},
                                            {preBootImage(7, 1024, "Omvo", 92), false},
                                            {preBootImage(7, 1024, "Kest", 91), false},
                                            {damaged, false},
                                            {endless, false}};
    for (const auto& [image, sound] : cases) {
        rig.chip().poke(0, image);
        EXPECT_EQ(preBootVersion(rig).valueOr(0), sound ? 7u : 0u);
    }
}

TEST(PreBootImage, AnUnsignedLibraryIsRefusedOnceForEachDevice) {
    FlashRig rig("sorvix-430");
    ASSERT_OK(palFileWriteAll("ZebEFIResDll.dll", viewOf("MZ")));
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, ::ksrUpdateEFIImage(rig.sensor));
    EXPECT_OK(::ksrUpdateEFIImage(rig.sensor));
    rig.restart();
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, ::ksrUpdateEFIImage(rig.sensor));
    EXPECT_EQ(rig.chip().operations(), 0u);
    EXPECT_STATUS(14, ::ksrUpdateEFIImage(0));
}

// On a chip too small for both, the database takes the whole flash, the image's place included.
TEST(PreBootImage, IsNotForUnlistedFirmwareOrOverADatabase) {
    FlashRig rig(withFlash("tulmar", kW25X10A));
    EXPECT_STATUS(6, ::ksrUpdateEFIImage(rig.sensor));
    ASSERT_OK(xksnEfiImageWrite(rig.scs(), preBootImage(1, 1024), true));
    ASSERT_OK(ksrSensorEraseEFIImage(ksrSafeGetSensor(rig.sensor)));

    rig.openUsers();
    addUser(rig.app, "ann");
    EXPECT_STATUS(17, xksnEfiImageWrite(rig.scs(), preBootImage(1, 1024), true));
    rig.closeUsers();
    EXPECT_STATUS(17, xksnEfiImageWrite(rig.scs(), preBootImage(1, 1024), true));
    EXPECT_STATUS(17, ksrSensorEraseEFIImage(ksrSafeGetSensor(rig.sensor)));

    rig.restart();
    rig.openUsers();
    EXPECT_EQ(userNames(rig.app), Names{"ann"});
}

TEST(PreBootImage, AHeaderByteChangesAloneUntilTheImageIsErased) {
    FlashRig rig("sorvix-430");
    const SensorPtr sensor = ksrSafeGetSensor(rig.sensor);
    Bytes image = preBootImage(1, 0x10100);
    ASSERT_OK(ksrSensorWriteEFIImage(sensor, image));

    const std::pair<uint8_t, uint8_t> steps[] = {{8, 0x29}, {247, 0x21}, {1, 0x01}};
    for (const auto& [value, stored] : steps) {
        ASSERT_OK(ksrSensorSetFlashHeaderByte(sensor, 50, value));
        EXPECT_EQ(ksrSensorGetFlashHeaderByte(sensor, 50).valueOr(0), stored);
    }
    EXPECT_STATUS(17, ksrSensorSetFlashHeaderByte(sensor, 50, 2));
    image[50] = 0x01;
    EXPECT_TRUE(rig.chip().peek(0, image.size()) == image);

    ASSERT_OK(ksrSensorEraseEFIImage(sensor));
    EXPECT_TRUE(xksnIsErased(rig.wholeChip()));
    EXPECT_EQ(ksrSensorGetFlashHeaderByte(sensor, 50).valueOr(1), 0);
    EXPECT_STATUS(9, ksrSensorSetFlashHeaderByte(sensor, 50, 1));
}

}  // namespace
}  // namespace ksr::test
