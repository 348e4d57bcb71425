// The C face of the simulator: one host, one sensor, and the fingers that have been swiped over it.
#include "ksr_sim.h"

#include <atomic>
#include <climits>
#include <map>
#include <mutex>

#include "sim/fingers/finger.h"
#include "sim/firmware/sensor.h"
#include "sim/host/host.h"

namespace sim = ksr::sim;

struct KsrSimSensor {
    explicit KsrSimSensor(const sim::Profile& profile) : device(std::make_shared<sim::Sensor>(profile)) {
        host.plug(device);
    }

    // A finger costs several impressions to grow, so each is kept for the next swipe.
    const sim::Finger& finger(uint32_t seed) {
        const std::lock_guard lock(mutex);
        return fingers.try_emplace(seed, seed).first->second;
    }

    sim::Host host;
    const std::shared_ptr<sim::Sensor> device;
    std::mutex mutex;
    std::map<uint32_t, sim::Finger> fingers;
};

namespace {

// The host's functions carry no context, so a process has one.
std::atomic<bool> hostInUse = false;

const sim::Profile* profileNamed(const char* name) {
    if (!name) return nullptr;
    for (const sim::Profile& profile : sim::profiles()) {
        if (profile.name == name) return &profile;
    }
    return nullptr;
}

// No exception leaves the simulator.
template <class Body>
KsrSimStatus guarded(Body body) {
    try {
        return body();
    } catch (...) {
        return KSR_SIM_FAILED;
    }
}

}  // namespace

extern "C" {

const char* KSR_SIM_CALL ksrSimProfileName(uint32_t index) {
    const auto all = sim::profiles();
    return index < all.size() ? all[index].name.data() : nullptr;
}

uint32_t KSR_SIM_CALL ksrSimProfileFlashSize(const char* name) {
    const sim::Profile* profile = profileNamed(name);
    return profile ? profile->flash.size : 0;
}

KsrSimStatus KSR_SIM_CALL ksrSimPlug(const char* name, KsrSimSensor** sensor) {
    if (!sensor) return KSR_SIM_INVALID_ARGUMENT;
    *sensor = nullptr;
    const sim::Profile* profile = profileNamed(name);
    if (!profile) return KSR_SIM_UNKNOWN_PROFILE;
    if (hostInUse.exchange(true)) return KSR_SIM_ALREADY_PLUGGED;
    const KsrSimStatus status = guarded([&] {
        *sensor = new KsrSimSensor(*profile);
        return KSR_SIM_OK;
    });
    if (status != KSR_SIM_OK) hostInUse = false;
    return status;
}

void KSR_SIM_CALL ksrSimUnplug(KsrSimSensor* sensor) {
    if (!sensor) return;
    delete sensor;
    hostInUse = false;
}

KsrSimStatus KSR_SIM_CALL ksrSimSwipeFinger(KsrSimSensor* sensor, uint32_t finger, uint32_t impression) {
    if (!sensor) return KSR_SIM_INVALID_ARGUMENT;
    return guarded([&] {
        sensor->device->queueSwipe({.picture = sensor->finger(finger).impression(impression)});
        return KSR_SIM_OK;
    });
}

KsrSimStatus KSR_SIM_CALL ksrSimSwipePicture(KsrSimSensor* sensor, const uint8_t* pixels, uint32_t width,
                                             uint32_t height) {
    if (!sensor || !pixels || width == 0 || height == 0 || width > INT_MAX / height) return KSR_SIM_INVALID_ARGUMENT;
    return guarded([&] {
        sim::Picture picture(static_cast<int>(width), static_cast<int>(height));
        picture.pixels.assign(pixels, pixels + picture.pixels.size());
        sensor->device->queueSwipe({.picture = std::move(picture)});
        return KSR_SIM_OK;
    });
}

}  // extern "C"
