#include <gtest/gtest.h>

#include "mss/matchers/ksrm1/engine.h"

namespace ksr::m1 {
namespace {

using Values = std::vector<std::pair<int, int>>;  // id, value

TEST(Parameters, SettingsAreClampedAndModesSetTheirGroups) {
    const struct {
        Values set;
        Values read;
    } cases[] = {
        {{}, {{200, 47}, {201, 120}, {300, 63}, {11, 0x40001}, {12, 11}, {20003, 700}, {20021, 929}, {20022, 2898}}},
        {{{201, 500}, {200, -5}, {10000, 300}, {10002, 7}}, {{201, 120}, {200, 0}, {10000, 255}, {10002, 3}}},
        {{{10038, 20}, {20001, 21}, {10001, -3}}, {{10038, 20}, {20001, 21}, {20000, 13}, {10001, -3}}},
        {{{220, 256}}, {{20003, 150}, {20004, 300}, {20021, 788}, {20022, 2361}}},
        {{{220, 256}, {210, 1}}, {{20017, 1}, {20018, 0}, {20021, 764}, {20022, -57}}},
        {{{110, 2}, {210, 2}}, {{10021, 0}, {10025, 0}, {20017, 0}, {20021, 535}}},
        {{{200, 9}, {110, 1}, {1000, 700}}, {{10027, 16}, {20019, 1}, {20021, 739}, {200, 9}, {10025, 0}}},
        {{{1000, 700}, {1000, 100}}, {{10027, 128}, {20019, 0}, {20005, 50}, {20021, 1015}, {1000, 100}}},
    };
    for (const auto& [set, read] : cases) {
        M1EngineState state;
        for (const auto& [id, value] : set) EXPECT_EQ(m1SetParam(id, value, state), Status::Ok) << id;
        for (const auto& [id, value] : read) EXPECT_EQ(m1GetParam(id, state.parameters), value) << id;
    }
}

TEST(Parameters, RefusalsSayWhyAndChangeNothing) {
    M1EngineState state;
    for (const int mode : {110, 210, 220, 1000}) {
        EXPECT_EQ(m1SetParam(mode, 128, state), Status::BadValue);
        EXPECT_EQ(m1GetParam(mode, state.parameters), 0);
    }
    for (const int fixed : {10, 11, 12, 13}) EXPECT_EQ(m1SetParam(fixed, 1, state), Status::ReadOnly);
    EXPECT_EQ(m1SetParam(20002, 1, state), Status::UnknownParameter);
    EXPECT_EQ(m1GetParam(20002, state.parameters), std::nullopt);

    EXPECT_EQ(m1ParamKind(10001), ParameterKind::Switch);
    EXPECT_EQ(m1ParamKind(20021), ParameterKind::Number);
    EXPECT_EQ(m1ParamKind(13), ParameterKind::Text);
    EXPECT_EQ(m1ParamKind(14), std::nullopt);
    EXPECT_EQ(m1GetText(10)->size(), 14u);
    EXPECT_EQ(m1GetText(13)->size(), 44u);
}

TEST(Parameters, TheGlobalStateLivesFromTheFirstUserToTheLast) {
    EXPECT_EQ(m1Cleanup(), static_cast<int>(Status::NotStarted));
    EXPECT_EQ(m1Init(), 0);
    m1SetParam(kThresholdId, 5, m1GlobalState());
    EXPECT_EQ(m1Init(), 1);
    EXPECT_EQ(m1Cleanup(), 1);
    EXPECT_EQ(m1GlobalState().parameters.threshold, 5);
    EXPECT_EQ(m1Cleanup(), 0);

    m1Init();
    EXPECT_EQ(m1GlobalState().parameters.threshold, 47);
    m1Cleanup();
}

}  // namespace
}  // namespace ksr::m1
