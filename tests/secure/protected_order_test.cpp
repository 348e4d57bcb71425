// A protected command and what the sensor must have loaded for it reach the sensor with nothing in between, even while
// the run waits for a slow reply and the application starts a capture meanwhile.
#include <future>

#include "scs/capture/fp_data.h"
#include "scs/security/protected_data.h"
#include "tests/secure/rig.h"
#include "tests/support/capture_rig.h"

namespace ksr::test {
namespace {

// The wire codes, as the sensor took them in, but for the flash's: a patch's load may store what it leaves on the
// flash, or find it stored already.
std::vector<int> commandsOf(const std::vector<sim::LoggedCommand>& log) {
    std::vector<int> commands;
    for (const sim::LoggedCommand& entry : log) {
        if (entry.command != Command::SpiTransfer) commands.push_back(static_cast<int>(entry.command));
    }
    return commands;
}

class ProtectedCommandBesideACapture : public testing::TestWithParam<const char*> {
protected:
    ProtectedCommandBesideACapture() {
        rig.plugAndOpen();
        if (rig.device->profile().ownedMode != sim::SecurityMode::None) takeOwnership(rig);
        rig.listen();
        record = *scsSensorSignEncTemplateData(sensor(), viewOf("a template"), kSecret);
    }

    // A capture, the record opened, and the match confirmed: the commands of that confirmation.
    std::vector<int> confirmAlone() {
        EXPECT_OK(rig.capture().status);
        digest = *scsSensorGetFpDigest(sensor());
        EXPECT_OK(scsSensorDecVerifyTemplateData(sensor(), record));
        rig.device->clearLog();
        const Result<SecretBytes> released = scsSensorMatchVerify(sensor(), {}, digest);
        EXPECT_TRUE(released.ok() && sameBytes(*released, kSecret));
        return commandsOf(rig.device->log());
    }

    ScsSensor& sensor() const { return scsOf(rig); }

    const Bytes kSecret = Bytes(32, 0x77);
    CaptureRig rig{GetParam()};
    SecretBytes record;
    ScsFpDigest::Block digest{};
};

// A refusal other than 367 costs a new key where payloads are enciphered, and then the whole run once more; elsewhere
// it is the answer.
TEST_P(ProtectedCommandBesideACapture, ARefusalGoesOnceMoreUnderANewKeyWhereTheSensorEnciphers) {
    const bool enciphered = rig.device->profile().family == sim::Family::Tulmar || rig.device->profile().pelmo();
    const int patch = static_cast<int>(rig.device->profile().pelmo() ? Command::InplacePatch : Command::Patch);
    constexpr int kUnload = static_cast<int>(Command::UnloadPatch);
    constexpr int kMatch = static_cast<int>(Command::MatchVerify);
    constexpr int kKeyExchange = static_cast<int>(Command::KeyExchange);
    std::vector<int> expected = {kUnload, patch, kMatch, kUnload, patch};
    if (enciphered) {
        // The key's own patch, the exchange and the base patch, then the run as before.
        expected.insert(expected.end(), {kUnload, patch, kKeyExchange, kUnload, patch});
        expected.insert(expected.end(), {kUnload, patch, kMatch, kUnload, patch});
    }
    EXPECT_OK(rig.capture().status);
    digest = *scsSensorGetFpDigest(sensor());
    ASSERT_OK(scsSensorDecVerifyTemplateData(sensor(), record));
    rig.device->clearLog();
    rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::MatchVerify});
    const Result<SecretBytes> released = scsSensorMatchVerify(sensor(), {}, digest);
    EXPECT_EQ(commandsOf(rig.device->log()), expected);
    if (enciphered) {
        EXPECT_TRUE(released.ok() && sameBytes(*released, kSecret)) << "answered " << statusOf(released);
    } else {
        EXPECT_FALSE(released.ok());
    }
}

// The application starts a capture on another thread while the confirmation waits for the sensor's first reply. The
// capture must wait for the confirmation to end, and both succeed.
TEST_P(ProtectedCommandBesideACapture, NothingComesBetweenItsPatchesAndItsCommand) {
    // Each load takes the loaded patch away first: the match patch, the command, and the base patch again.
    const auto patch = rig.device->profile().pelmo() ? Command::InplacePatch : Command::Patch;
    const std::vector<int> expected =
        commandsOf({{Command::UnloadPatch}, {patch}, {Command::MatchVerify}, {Command::UnloadPatch}, {patch}});
    ASSERT_EQ(confirmAlone(), expected);
    ASSERT_OK(rig.capture().status);
    digest = *scsSensorGetFpDigest(sensor());
    ASSERT_OK(scsSensorDecVerifyTemplateData(sensor(), record));

    rig.device->clearLog();
    rig.device->inject({.kind = FaultKind::Delay, .value = 1000});  // the first reply of the confirmation
    auto confirming = std::async(std::launch::async, [&] { return scsSensorMatchVerify(sensor(), {}, digest); });
    ASSERT_TRUE(eventually([&] { return rig.device->count() == 1; }));
    rig.device->queueSwipe({usualFinger()});
    ASSERT_OK(rig.start());
    const Result<SecretBytes> released = confirming.get();
    const Captured captured = rig.outcome();

    std::vector<int> seen = commandsOf(rig.device->log());
    seen.resize(std::min(seen.size(), expected.size()));
    EXPECT_EQ(seen, expected) << "another command reached the sensor inside the confirmation";
    EXPECT_TRUE(released.ok() && sameBytes(*released, kSecret)) << "answered " << statusOf(released);
    EXPECT_TRUE(captured.shows(usualFinger())) << "the capture answered " << captured.status;
}

INSTANTIATE_TEST_SUITE_P(, ProtectedCommandBesideACapture, testing::ValuesIn(kSecureProfiles), nameOfProfile);

}  // namespace
}  // namespace ksr::test
