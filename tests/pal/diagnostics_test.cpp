#include <gmock/gmock.h>

#include <thread>

#include "pal/file.h"
#include "pal/os/module.h"
#include "pal/os/trace_session.h"
#include "pal/platform.h"
#include "pal/settings.h"
#include "pal/trace_files.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(TraceRotation, DeletesOnlyTheOldestFilesOfThisProgram) {
    const auto named = [](std::string stem) { return stem.append(osTraceExtension()); };
    const std::string newestFirst[]{named("app0101000000000"),   named("app0102000000000"), named("app0103000000000"),
                                    named("app1231000000000"),   named("app0104000000000"), named("app20101000000000"),
                                    named("apple0101000000000"), "app0101000000000.txt"};
    auto time = fs::file_time_type::clock::now();
    for (const std::string& name : newestFirst) {
        ASSERT_OK(palFileWriteAll(name, {}));
        fs::last_write_time(name, time -= std::chrono::hours(1));
    }
    palTraceRotate({scratchFolder(), "app"}, scratchFolder() / newestFirst[0], 2, {});
    for (size_t i = 0; i < std::size(newestFirst); ++i) EXPECT_EQ(fs::exists(newestFirst[i]), i != 3 && i != 4) << i;
}

class Logs : public testing::Test {
protected:
    void SetUp() override {
        if (!logsAreReadable()) GTEST_SKIP();
    }

    // Everything that is traced during `body`. Its file is removed.
    static std::string traceOf(const std::function<void()>& body) {
        palTraceStart();
        body();
        palTraceStop();
        std::string text;
        palDirWalk(palPathText(osTraceFolder()), osTraceExtension(), [&](const std::string& file) {
            text += textOf(*palFileReadAll(file));
            palFileRemove(file);
        });
        return text;
    }
};

TEST_F(Logs, TraceHoldsTheLevelsThatWereAskedFor) {
    const auto eachLevel = [] {
        for (uint8_t level = 2; level <= 5; ++level) palTrace(PalTraceLevel{level});
    };
    for (const auto& [level, records] : {std::pair{1, 0}, {3, 2}, {0, 0}}) {
        ASSERT_OK(palRegWriteDword(kSensorKey, "evTraceEnableLevel", level));
        EXPECT_EQ(std::ranges::count(traceOf(eachLevel), '\n'), records);
    }
}

TEST_F(Logs, AFullTraceKeepsItsEndOnlyWhenCircular) {
    ASSERT_OK(palRegWriteDword(kSensorKey, "evTraceEnableLevel", 3));
    ASSERT_OK(palRegWriteDword(kSensorKey, "evTraceMaxFileSize", 1));
    const auto last = std::source_location::current();
    for (const uint32_t mode : {1, 7}) {
        ASSERT_OK(palRegWriteDword(kSensorKey, "evTraceLogFileMode", mode));
        const std::string trace = traceOf([&] {
            for (int i = 0; i < 40000; ++i) palTrace(PAL_TRACE_LEVEL_WARNING);
            palTrace(PAL_TRACE_LEVEL_ERROR, last);
        });
        EXPECT_LE(trace.size(), 1u << 20);
        EXPECT_EQ(trace.find(palFormat("diagnostics_test.cpp:%u\n", last.line())) != trace.npos, mode != 1);
    }
}

TEST(Trace, StartsAndStopsUnderThreadsThatWrite) {
    ASSERT_OK(palRegWriteDword(kSensorKey, "evTraceEnableLevel", 5));
    const std::jthread writer([](std::stop_token stop) {
        while (!stop.stop_requested()) palTrace(PAL_TRACE_LEVEL_ERROR);
    });
    for (int i = 0; i < 10; ++i) {
        palTraceStart();
        palTraceStart();
        palTraceStop();
    }
}

TEST_F(Logs, EventsAreFilteredByKindAndCutToLength) {
    palEventLog(PAL_EVENTLOG_INFORMATION, 1);
    palEventLog(PAL_EVENTLOG_WARNING, 2, "%s", std::string(300, 'x').c_str());
    ASSERT_OK(palRegWriteDword(kSensorKey, "evlogTypes", PAL_EVENTLOG_INFORMATION));
    const auto platform = palInit();
    palEventLog(PAL_EVENTLOG_INFORMATION, 3);
    palEventLog(PAL_EVENTLOG_ERROR, 4);
    EXPECT_THAT(loggedEvents(), ElementsAre(LoggedEvent{PAL_EVENTLOG_WARNING, 2, std::string(255, 'x')},
                                            LoggedEvent{PAL_EVENTLOG_INFORMATION, 3, ""}));
}

TEST_F(Logs, ALibraryThatDoesNotLoadIsNamed) {
    EXPECT_FALSE(palLoadLibrary(scratchFile("absent.dll")));
    ASSERT_TRUE(wasLogged(0xC001000A));
    EXPECT_THAT(loggedEvents()[0].text, HasSubstr("absent.dll> Error:0x"));
}

}  // namespace
}  // namespace ksr::test
