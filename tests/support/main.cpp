#include <gmock/gmock.h>

#include <optional>

#include "tests/support/sandbox.h"

namespace {

// The sandbox stands before a case's fixture is made, and until it has been destroyed.
class SandboxEachCase final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { sandbox_.emplace(); }
    void OnTestEnd(const testing::TestInfo&) override { sandbox_.reset(); }

    std::optional<ksr::test::Sandbox> sandbox_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SandboxEachCase);
    return RUN_ALL_TESTS();
}
