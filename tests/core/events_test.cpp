/*
 * Checks an event mask by itself and then a sensor's callback list. Both callbacks append to one
 * list in the fixture, adding 100 or 200 to the event id, so a single number tells which callback
 * ran and for which event. Delivery depends on the sensor having a handle, on the mask, and on the
 * callbacks registered at that moment.
 */
#include "client/events.h"

#include <gmock/gmock.h>

#include "tests/support/library.h"

namespace ksr {
namespace {

using testing::ElementsAre;

TEST(EventMasks, LetEverythingThroughAtFirstAndAreSwitchedOneByOneOrAllTogether) {
    EventMask mask;
    for (const uint32_t id : {1u, 8u, 33u, 63u}) EXPECT_TRUE(mask.passes(id)) << id;
    // Ids from 64 up lie outside the mask and do not pass even while everything is switched on.
    for (const uint32_t id : {64u, 101u}) EXPECT_FALSE(mask.passes(id)) << id;

    EXPECT_OK(mask.set(8, false));
    // Setting a state twice is accepted and does not toggle it.
    EXPECT_OK(mask.set(8, false));
    EXPECT_FALSE(mask.passes(8));
    EXPECT_TRUE(mask.passes(9));
    // Id 33 cannot be switched alone, and the refusal leaves it on; only the switch for all events
    // below turns it off.
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, mask.set(33, false));
    EXPECT_TRUE(mask.passes(33));

    EXPECT_OK(mask.set(EventMask::kAllEvents, false));
    for (const uint32_t id : {1u, 33u, 63u}) EXPECT_FALSE(mask.passes(id)) << id;
    EXPECT_OK(mask.set(EventMask::kAllEvents, true));
    for (const uint32_t id : {8u, 63u}) EXPECT_TRUE(mask.passes(id)) << id;
    EXPECT_FALSE(mask.passes(101));
}

// A sensor that is open only as far as its events need.
class SensorEvents : public testing::Test {
protected:
    SensorEvents() : sensor(std::make_shared<KsrSensor>(ksrSafeGetClient(library.client), "a sensor")) {}

    static void KSR_CALL first(KsrHandle source, void* context, const KsrEvent* event) {
        static_cast<SensorEvents*>(context)->heard.push_back({source, 100 + event->id});
    }
    static void KSR_CALL second(KsrHandle source, void* context, const KsrEvent* event) {
        static_cast<SensorEvents*>(context)->heard.push_back({source, 200 + event->id});
    }

    void dispatch(uint32_t id) { ksrEventDispatch(*sensor, {id, 0, 0, nullptr}); }

    test::Library library;
    const SensorPtr sensor;
    std::vector<std::pair<KsrHandle, uint32_t>> heard;
};

TEST_F(SensorEvents, GoInTheOrderOfRegistrationToWhatTheMaskLetsThrough) {
    ASSERT_OK(ksrSensorEventsAddCallback(*sensor, first, this));
    ASSERT_OK(ksrSensorEventsAddCallback(*sensor, second, this));
    dispatch(KSR_EVENT_SWIPE_REQUESTED);
    EXPECT_TRUE(heard.empty()) << "a sensor without a handle is not open";

    // The handle opens the sensor from here on. The event dispatched before is not delivered
    // later, or the list would hold it twice.
    const KsrHandle handle = *ksrSafeAddObject(sensor);
    dispatch(KSR_EVENT_SWIPE_REQUESTED);
    ASSERT_OK(ksrSensorEventsSetMask(*sensor, KSR_EVENT_FINGER_DOWN, false));
    dispatch(KSR_EVENT_FINGER_DOWN);
    ksrSensorEventsRemoveCallback(*sensor, first, this);
    dispatch(KSR_EVENT_FINGER_UP);
    dispatch(101);
    // Event 8 reaches both callbacks in order, as 108 and 208. The masked event leaves nothing,
    // event 20 finds only the second callback, as 220, and 101 is dropped, or 301 would follow.
    EXPECT_THAT(heard, ElementsAre(std::pair(handle, 108u), std::pair(handle, 208u), std::pair(handle, 220u)));
}

}  // namespace
}  // namespace ksr
