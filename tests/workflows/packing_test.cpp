// Templates packed for a user, by sensors that protect them and by sensors that do not.
#include "dss/database.h"
#include "dss/packing/stored_template.h"
#include "tests/workflows/fixture.h"

namespace ksr::test {
namespace {

TEST(Packing, UserWithoutItsIdItemGetsNoKey) {
    // This profile protects its templates, so storing one calls for a key that belongs to a user.
    WorkflowRig rig("tulmar");
    KsrHandle user = 0;
    KsrHandle stored = 0;
    // A user made directly through the database has no id until item 1 is set below.
    ASSERT_OK(::ksrDatabaseCreateUser(rig.storage, &user));
    ASSERT_OK(::ksrDatabaseCreateTemplate(user, &stored));
    const KsrHandle made = templateOfSkin(rig, 1);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::ksrDatabaseExSetTemplateData(stored, rig.sensor, made, 0, nullptr));

    ASSERT_OK(::ksrDatabaseSetUserData(user, 1, viewOf("ann").data(), 3));
    // The same handles and arguments as in the refused call: the id alone makes the difference,
    // and the refusal did not spoil the stored template.
    EXPECT_OK(::ksrDatabaseExSetTemplateData(stored, rig.sensor, made, 0, nullptr));
}

// Success with nothing stored would lose the template.
TEST(Packing, NeitherPayloadNorAuthDataStillStoresTheTemplate) {
    // One sensor that protects templates and one that does not.
    for (const char* profile : {"tulmar", "sorvix-430"}) {
        SCOPED_TRACE(profile);
        WorkflowRig rig(profile);
        KsrHandle user = 0;
        KsrHandle handle = 0;
        ASSERT_OK(::ksrDatabaseCreateUser(rig.storage, &user));
        ASSERT_OK(::ksrDatabaseSetUserData(user, 1, viewOf("ann").data(), 3));
        ASSERT_OK(::ksrDatabaseCreateTemplate(user, &handle));
        const TemplatePtr made = ksrSafeGetTemplate(templateOfSkin(rig, 1));
        const auto stored = dssUsable<DssTemplate>(handle);
        const SensorPtr sensor = ksrSafeGetSensor(rig.sensor);
        // Stops here if a handle did not resolve, since all three are dereferenced below.
        ASSERT_TRUE(made && stored.ok() && sensor);

        ASSERT_OK(ksrDatabaseExSetTemplateDataWithPayload(**stored, *sensor, *made, {}).status());
        // A success status alone would not show that something was stored, so the record is loaded
        // back and unpacked.
        const Result<SecretBytes> packed = ksrDatabaseLoadPacked(**stored);
        ASSERT_OK(packed.status());
        const Result<UnpackedTemplate> unpacked = ksrTemplateUnpack(*sensor, *packed);
        ASSERT_OK(unpacked.status());
        EXPECT_EQ(unpacked->parts.payloadLength, 0u);
        // The unpacked bytes must equal those of the template that went in, on both kinds of
        // sensor.
        EXPECT_TRUE(unpacked->record->data == made->data);
    }
}

}  // namespace
}  // namespace ksr::test
