// Devices that come, go, fail and sleep, and what clients hear of it.
#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"
#include "tests/scs/rig.h"

namespace ksr::test {
namespace {

using enum ScsEventId;
using testing::ElementsAre;
using testing::IsEmpty;

struct Hotplug : testing::Test, Rig {
    // With the speed at zero the library's time moves only through pass(), which lets the tests
    // sit one millisecond to either side of a limit.
    Hotplug() { clock.setSpeed(0); }

    // Work that falls due through the advance has run by the time this returns, so a test can look
    // at its effect at once.
    void pass(Millis duration) {
        clock.advance(duration);
        settle();
    }

    // Gives what the device is known by for as long as it is kept.
    SensorDevicePtr allowResetRecovery() {
        change([](SensorDevice& device) {
            device.settings.resetRecovery.configured = true;
            device.settings.resetRecovery.disable(false);
        });
        // A caller that keeps this pointer keeps the object alive, so a later device cannot turn
        // up at the same address and pass for it. A test that wants to see the device freed must
        // hold a weak pointer instead.
        return sensor->device.get();
    }

    // The replug lies between the suspend and the resume calls, so the device leaves and returns
    // while the subsystem is suspended. No arrival is announced afterwards; a test does that
    // itself with a simulated action 1.
    void suspendAndResume() {
        scsSubsystemPrepareForSuspend(*subsystem);
        ASSERT_OK(scsSubsystemRememberDevicesForResume(*subsystem));
        ASSERT_OK(scsSubsystemRunPrepareForSuspend(*subsystem));
        host.replug();
        settle();
        scsSubsystemPrepareForResume(*subsystem);
    }
};

TEST_F(Hotplug, ARemovalEndsCommandsAndUnbindsHandles) {
    EXPECT_STATUS(19u, openReady("nothing"));
    const auto device = attachScripted();
    const Inbox<ScsSensor*> removed;
    scsSubsystemAddSensorRemovedCallback(*subsystem, [removed](ScsSensor& lost) { removed.add(&lost); });
    const Inbox<PalStatus> statuses;
    // The device has been given no answer, so the command is still outstanding when the removal
    // arrives and has to be ended by it, with 19.
    ASSERT_OK(scsCommandSendRaw(*sensor, Bytes{1}, 38, statusInto(statuses)));

    // Action 2 is taken as a removal and action 1 as an arrival. The simulated host keeps the
    // device plugged in throughout, which is why it can come back without a replug.
    ASSERT_OK(scsSensorSimulatePnpAction(*subsystem, host.path(), 2));
    settle();
    EXPECT_THAT(events.all(), ElementsAre(Detached));
    EXPECT_THAT(statuses.all(), ElementsAre(19u));
    EXPECT_THAT(removed.all(), ElementsAre(sensor.get()));
    EXPECT_STATUS(200u, scsCommandLock(*sensor));
    EXPECT_TRUE(scsSensorUsesSecureChannel(*sensor));

    // The arrival is announced twice, yet Attached and Ready are each expected once: a device that
    // is already there is not attached again.
    for (int i = 0; i < 2; ++i) ASSERT_OK(scsSensorSimulatePnpAction(*subsystem, host.path(), 1));
    ASSERT_TRUE(heard(Ready));
    EXPECT_THAT(events.all(), ElementsAre(Detached, Attached, Ready));
    // The old handle is bound to the returned device rather than replaced by a new one, and then
    // carries commands again.
    EXPECT_OK(scsSensorBindDevice(*sensor));
    device->answer();
    EXPECT_OK(scsCommandLock(*sensor));

    for (const uint32_t action : {0, 6})
        EXPECT_STATUS(17u, scsSensorSimulatePnpAction(*subsystem, host.path(), action));
}

TEST_F(Hotplug, ADeviceIsKeptForTwoSecondsAndItsAuthenticationRecordForLonger) {
    attachScripted();
    const SensorDevicePtr first = allowResetRecovery();
    first->security.authRecord.set({1, 2, 3});
    // The two absences lie on either side of the limit of 2000 ms. After 1999 ms the very same
    // object is back; after 2001 ms it is another one, which must nevertheless hold the record {1,
    // 2, 3}.
    for (const Millis absence : {1999, 2001}) {
        events.clear();
        host.unplug();
        // The removal has to be handled before the clock moves, otherwise the absence could be
        // counted from a later moment and come out shorter than intended.
        settle();
        pass(absence);
        host.replug();
        ASSERT_TRUE(heard(Ready));
        const SensorDevicePtr back = (*openReady(host.path()))->device.get();
        EXPECT_EQ(back == first, absence < 2000);
        EXPECT_EQ(back->security.authRecord.get(), (SecretBytes{1, 2, 3}));
    }
}

TEST_F(Hotplug, AFreedDeviceWithoutAnAuthenticationRecordLeavesNoneForTheNext) {
    attachScripted(5);
    allowResetRecovery()->security.authRecord.set({1, 2, 3});
    host.unplug();
    settle();
    attachScripted(6);  // another sensor, while the first one's device is still kept
    const SensorDevicePtr second = allowResetRecovery();
    EXPECT_TRUE(second->security.authRecord.get().empty());
    // From here the record {1, 2, 3} exists only as what the freed device left behind. The second
    // device is freed after it with an empty record, and the third must then find nothing, not the
    // older record.
    pass(2001);  // the first one's device is freed

    events.clear();
    host.unplug();
    settle();
    pass(2001);  // and the second one's, which has no record
    host.plug(std::make_shared<ScriptedDevice>(6));
    ASSERT_TRUE(heard(Ready));
    const SensorDevicePtr third = (*openReady(host.path()))->device.get();
    EXPECT_NE(third, second);
    EXPECT_TRUE(third->security.authRecord.get().empty());
}

TEST_F(Hotplug, APipeTimeOutLosesTheDeviceAndItsRestartBringsItBack) {
    const auto device = attachScripted();
    // The injected time-out hits the reply to the next command, so the lock below is what loses
    // the device.
    host.inject(sim::Pipe::Reply, {.status = sim::TransferStatus::TimedOut});
    EXPECT_STATUS(19u, scsCommandLock(*sensor));
    ASSERT_TRUE(heard(Detached));
    EXPECT_STATUS(513u, openReady(host.path()));
    // The restart is due 5000 ms after the loss: none has happened at 4999 ms, and the 2 ms that
    // follow bring the time to 5001.
    pass(4999);
    EXPECT_EQ(host.counts().restarts, 0u);

    pass(2);
    ASSERT_TRUE(heard(Ready));
    EXPECT_EQ(host.counts().restarts, 1u);
    device->answer();
    EXPECT_OK(scsCommandLock(**openReady(host.path())));
}

// Only an initialisation that is under way makes a device unready (see Reinitialization below): one that failed and
// waits for its restart does not hold back the calls that check readiness, which fail or succeed by what the device
// answers them.
TEST_F(Hotplug, ADeviceThatWaitsForItsRestartIsNotUnready) {
    attachScripted();
    EXPECT_TRUE(*scsSensorIsReady(*sensor));
    host.inject(sim::Pipe::Reply, {.status = sim::TransferStatus::TimedOut});
    EXPECT_STATUS(19u, scsCommandLock(*sensor));
    ASSERT_TRUE(heard(Detached));
    // A plain open succeeds while the device waits for its restart; only the open that asks for a
    // ready device is refused, with 513.
    const ScsSensorPtr waiting = *scsSensorOpenSync(*client, host.path());
    EXPECT_STATUS(513u, openReady(host.path()));
    EXPECT_TRUE(*scsSensorIsReady(*waiting));
}

TEST_F(Hotplug, ADeviceThatNeverReturnsIsGivenUpAfterSixRestarts) {
    attachScripted();
    // It leaves while nobody listens, so every restart fails.
    scsSubsystemPrepareForSuspend(*subsystem);
    host.unplug();
    scsSubsystemPrepareForResume(*subsystem);
    // The removal went unheard, so the subsystem still counts the device as present. The reported
    // malfunction is what starts the restarts.
    ASSERT_OK(scsSensorReportMalfunction(*sensor, true));
    settle();

    pass(5001);  // the delay
    // Time moves in steps that each end with a settle, so one restart has failed before the wait
    // for the next is counted. After these steps, 7 * 5001 ms in all, the device is still being
    // waited for (513); one more step and it is unknown (19).
    for (int restart = 0; restart < 6; ++restart) pass(5001);
    EXPECT_STATUS(513u, openReady(host.path()));
    pass(5001);
    EXPECT_STATUS(19u, openReady(host.path()));
}

TEST_F(Hotplug, ASuspendIsSilentAndTheSameDeviceComesBack) {
    attachScripted();
    const SensorDevicePtr before = allowResetRecovery();
    suspendAndResume();
    // This is far beyond the 2000 ms for which an unplugged device is kept, but a device
    // remembered for the resume must survive it, and without any event.
    pass(60000);
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_STATUS(200u, scsSensorCheck(*sensor));

    // The announced arrival ends the silence. Clients hear Ready without an Attached before it,
    // because they were never told that the device had gone.
    ASSERT_OK(scsSensorSimulatePnpAction(*subsystem, host.path(), 1));
    ASSERT_TRUE(heard(Ready));
    EXPECT_THAT(events.all(), ElementsAre(Ready));
    // The handle from before the suspend stays unbound, as the 200 above shows, so the test opens
    // a new one to reach the device.
    sensor = *openReady(host.path());
    EXPECT_EQ(sensor->device.get(), before);
    EXPECT_EQ(scsSensorGetReinitReason(*sensor), ScsReinitReason::Reattached);
    EXPECT_TRUE(before->capture.freshAttach);
}

TEST_F(Hotplug, ADeviceThatIsGoneAfterTheResumeIsReportedDetached) {
    attachScripted();
    // A strong pointer would itself keep the device alive and the check for expiry could not
    // succeed.
    const std::weak_ptr<SensorDevice> kept = allowResetRecovery();
    suspendAndResume();
    host.unplug();
    // An arrival is announced for a path where nothing is plugged in any more. The remembered
    // device is then given up at once: the clock has not moved, so the usual 2000 ms are not
    // waited for.
    ASSERT_OK(scsSensorSimulatePnpAction(*subsystem, host.path(), 1));
    settle();
    EXPECT_THAT(events.all(), ElementsAre(Detached));
    EXPECT_TRUE(kept.expired());
}

TEST_F(Hotplug, NotificationsThatPileUpKeepTheirOrder) {
    attachScripted();
    change([&](SensorDevice&) {
        // All three notices are made before the body returns. The last one is a removal, so
        // handled in order they leave no device and opening gives 19; if the arrival came last,
        // the device would be found.
        for (const uint32_t action : {2, 1, 2}) EXPECT_OK(scsSensorSimulatePnpAction(*subsystem, host.path(), action));
    });
    settle();
    EXPECT_STATUS(19u, openReady(host.path()));
}

TEST_F(Hotplug, TwoHundredCyclesUnderCommandsLeaveNoDeviceBehind) {
    const auto device = std::make_shared<ScriptedDevice>();
    for (int cycle = 0; cycle < 200; ++cycle) {
        attach(device);
        const std::weak_ptr<SensorDevice> gone = sensor->device.get();
        // No answer is scripted, so the lock fails whether the unplugging comes before it, during
        // it or after it was sent. The test depends on no particular timing between the two
        // threads.
        std::thread caller([&] { EXPECT_NE(scsCommandLock(*sensor), PAL_STATUS_SUCCESS); });
        host.unplug();
        // The thread uses `sensor`, so it must have ended before the handle is closed and replaced
        // in the next cycle.
        caller.join();
        settle();
        pass(2001);
        ASSERT_TRUE(gone.expired());
        ASSERT_OK(scsSensorCloseSync(*sensor));
    }
}

TEST_F(Hotplug, ALateCallbackHearsThePastOnItsOwnThreadAndThenWhatHappenedMeanwhile) {
    attachScripted();
    const Inbox<ScsEventId> late;
    // The device is already ready, so its past events are delivered from inside this call, on the
    // thread that makes it.
    ASSERT_OK(scsClientAddEventCallback(*client, [&, caller = std::this_thread::get_id()](const ScsEventRecord& event) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(event.data, ByteWriter().text(host.path()).u8(0).take());
        if (event.id == Attached) {
            // The device leaves while the first past event is still being delivered. The rig's own
            // callback hears Detached right away, but this one must get Ready first and Detached
            // after it, all before the adding call returns.
            host.unplug();
            EXPECT_TRUE(heard(Detached));
            settle();
        }
        late.add(event.id);
    }));
    EXPECT_THAT(late.all(), ElementsAre(Attached, Ready, Detached));
    // The callback refers to locals of this test, so its client is destroyed before they go out of
    // scope.
    EXPECT_OK(scsClientDestroySync(*client));
}

TEST_F(Hotplug, ACallbackMayRemoveItself) {
    const Inbox<ScsEventId> once;
    // The service thread reads the id that this thread stores, hence the atomic. The callback is
    // added while no device is attached, so the id is in place before Attached arrives.
    std::atomic<ScsCallbackId> id = 0;
    id = *scsClientAddEventCallback(*client, [&](const ScsEventRecord& event) {
        scsClientRemoveEventCallback(*client, id);
        once.add(event.id);
    });
    attachScripted();
    EXPECT_THAT(once.all(), ElementsAre(Attached));
}

TEST_F(Hotplug, ACallbackAddedInTheMiddleOfABroadcastHearsItOnce) {
    const ScsClientPtr second = *scsClientCreateSync(*subsystem);
    const Inbox<ScsEventId> late;
    ASSERT_OK(scsClientAddEventCallback(*client, [second, late](const ScsEventRecord& event) {
        if (event.id != Ready) return;
        // The second client joins while Ready is being broadcast. It may get that Ready as part of
        // the past or from the broadcast, but not both; AllReady comes later and reaches it in the
        // ordinary way.
        EXPECT_OK(scsClientAddEventCallback(*second, [late](const ScsEventRecord& heard) { late.add(heard.id); }));
    }));
    attachScripted();
    EXPECT_THAT(late.all(), ElementsAre(Attached, Ready, AllReady));
}

TEST_F(Hotplug, ADestroyedClientLeavesNoHandleBound) {
    attachScripted();
    KsrSyncCall call;
    scsClientDestroy(*client, call.completion());
    // The destruction has only been requested, but the client already refuses new work, with 16.
    EXPECT_STATUS(16u, openReady(host.path()));
    ASSERT_OK(call.wait(kScsTimeout));
    EXPECT_STATUS(200u, scsSensorCheck(*sensor));
    EXPECT_STATUS(40u, scsSensorBindDevice(*sensor));
}

TEST(Reinitialization, KeepsHandlesBoundButTheDeviceIsNotReadyMeanwhile) {
    // No service thread runs here, so the reinitialization stands still until this thread pumps.
    // With a thread of its own it could be over before the checks in between.
    Rig rig(Rig::Threading::CallersPump);
    rig.attachScripted();
    ASSERT_OK(scsSensorReinitialize(*rig.sensor, ScsReinitReason::Resumed));
    EXPECT_FALSE(*scsSensorIsReady(*rig.sensor));
    EXPECT_OK(scsSensorOpenSync(*rig.client, rig.host.path()));
    EXPECT_STATUS(358u, rig.openReady(rig.host.path()));
    // Waiting pumps the subsystem and so lets the reinitialization finish. The handle opened
    // before it is then ready again without having been bound anew.
    ASSERT_TRUE(rig.heard(Ready));
    EXPECT_TRUE(*scsSensorIsReady(*rig.sensor));
}

}  // namespace
}  // namespace ksr::test
