// The simulated host against the library as it ships, which shares nothing with this program but its exports.
#include "tests/device/rig.h"
#include "tests/support/library.h"

namespace ksr::test {
namespace {

TEST(SharedLibrary, FindsADeviceAndTalksToItThroughTheHost) {
    sim::Host host;
    const auto device = std::make_shared<EchoDevice>(sim::UsbIdentity{.productId = 5});
    device->mute = true;
    host.plug(device);
    const auto awaitsAReply = [&] { return host.waitingTransfers(sim::Pipe::Reply) == 1; };

    const Library library;
    ASSERT_TRUE(comesTrue(awaitsAReply)) << "a device that was there at start-up";
    EXPECT_GE(device->pipeResets, 4);

    host.plug(std::make_shared<EchoDevice>(sim::UsbIdentity{.productId = 5, .serial = "0002"}));
    EXPECT_TRUE(comesTrue([&] { return host.counts().opens >= 2; })) << "a device that arrives";
}

}  // namespace
}  // namespace ksr::test
