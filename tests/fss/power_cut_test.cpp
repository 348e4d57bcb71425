/*
 * Runs random workloads on flash held in memory and interrupts them, either by cutting the power
 * through runPowerCuts or by making a single write fail. The failed-write test compares the volume
 * with the workload's model before and after the step that was hit, then mounts it again to see
 * that the chip holds the same.
 */
#include "tests/flash/power_cut.h"

#include <iostream>

#include "tests/flash/memory_flash.h"
#include "tests/flash/volume_model.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

constexpr uint32_t kKiB = 1024;

// The chip is a private copy that the lambda opens by reference, so it must outlive the run. The
// counts of erases and copied pages guard the test itself: a workload too short to make the volume
// reclaim space would pass without trying the hardest moments. Programming flash can only clear
// bits, hence the check on rising ones.
size_t cutPower(MemoryFlash chip, const PowerCutPlan& plan) {
    const PowerCutReport report = runPowerCuts([&] { return chip.open(); }, plan);
    EXPECT_GT(report.erases, 0u);
    EXPECT_GT(report.pagesCopied, 0u);
    EXPECT_EQ(chip.bitsAskedToRise, 0u);
    return report.cuts;
}

TEST(PowerCut, AtEveryMomentOnTheSmallestVolume) { cutPower(MemoryFlash(64 * kKiB), {.operations = 50}); }

TEST(PowerCut, WithASystemFile) {
    cutPower(MemoryFlash(512 * kKiB, 192 * kKiB),
             {.operations = 70, .longestFile = 9000, .stride = 23, .secondCuts = 1});
}

// Minutes long. Run it with --gtest_also_run_disabled_tests after any change to the order of writes.
TEST(PowerCut, DISABLED_AtEveryMomentOfManyWorkloads) {
    size_t cuts = 0;
    for (uint32_t seed = 1; seed <= 3 && !HasFailure(); ++seed) {
        cuts += cutPower(MemoryFlash(64 * kKiB), {.seed = seed, .operations = 120, .namesEach = 8, .secondCuts = 6});
        cuts += cutPower(MemoryFlash(128 * kKiB), {.seed = seed, .operations = 200, .namesEach = 12});
        cuts += cutPower(MemoryFlash(512 * kKiB, 192 * kKiB), {.seed = seed, .operations = 130, .longestFile = 6000});
    }
    std::cout << cuts << " cuts\n";
}

// Unlike a cut, a failed write leaves the volume mounted, and whoever uses it carries on.
TEST(FailedWrite, IsReportedAndLeavesOldOrNewContent) {
    MemoryFlash chip(512 * kKiB, 192 * kKiB);
    auto volume = *fssMount(chip.open());
    std::mt19937 random(7);
    size_t failures = 0;
    for (uint32_t round = 0; round < 100; ++round) {
        ASSERT_OK(fssFormat(*volume));
        RandomWorkload workload(round, 20000, 3);
        int writesLeft = static_cast<int>(random() % 3000);
        // Fails just the write that finds the counter at 0. The counter is negative from then on,
        // which lets later writes through and also ends the loop below after the step that was
        // hit.
        chip.beforeWrite = [&](uint32_t, ByteView) {
            return writesLeft-- == 0 ? PAL_STATUS_WRITE_FAILED : PAL_STATUS_SUCCESS;
        };
        PalStatus status = PAL_STATUS_SUCCESS;
        while (writesLeft >= 0) status = workload.step(*volume);
        failures += status == PAL_STATUS_WRITE_FAILED;
        chip.beforeWrite = nullptr;

        VolumeContent content = *readEverything(*volume);
        ASSERT_TRUE(content == workload.model() || content == workload.attempted());
        // Empty content means that not even the root directory exists, so there is no place for a
        // file. Otherwise the volume must still take writes, and the assignment adds the same file
        // to what is expected.
        if (!content.empty()) {
            ASSERT_OK(writeFile(*volume, "/dbroot/later", *(content["/dbroot/later"] = Bytes(9, 9))));
        }
        // Odd rounds close the volume first. Even rounds mount the chip as a power cut would leave
        // it.
        if (round % 2) {
            ASSERT_OK(fssVolumeClose(std::move(volume)));
        }
        volume = *fssMount(chip.open());
        ASSERT_TRUE(*readEverything(*volume) == content);
    }
    EXPECT_EQ(failures, 100u);
}

}  // namespace
}  // namespace ksr::test
