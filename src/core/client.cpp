#include "core/client.h"

namespace ksr {
namespace {

bool isParameter(uint32_t id) { return id >= 1 && id <= KSR_PARAM_LAST; }

bool isMatcherParameter(uint32_t id) {
    return (id >= KSR_PARAM_MATCHER_6 && id <= KSR_PARAM_MATCHER_9) || id == KSR_PARAM_MATCHER_11 ||
           id == KSR_PARAM_ENROLL_CAPTURES;
}

}  // namespace

KsrClient::KsrClient(std::shared_ptr<KsrSystem> owner)
    : system(std::move(owner)), sensors(system->wakeEvent), matchers(system->wakeEvent), databases(system->wakeEvent) {}

ClientParameters KsrClient::parameters() const {
    const std::lock_guard lock(mutex_);
    return parameters_;
}

void KsrClient::storeParameter(uint32_t id, int32_t value) {
    const std::lock_guard lock(mutex_);
    parameters_.at(id) = value;
}

AccuracyLevel KsrClient::accuracyLevel() const {
    const std::lock_guard lock(mutex_);
    return accuracyLevel_;
}

void KsrClient::storeAccuracyLevel(AccuracyLevel level) {
    const std::lock_guard lock(mutex_);
    accuracyLevel_ = level;
}

PalStatus ksrClientCheck(const ClientPtr& client) {
    if (!client) return palFail(KSR_STATUS_UNKNOWN_CLIENT);
    return client->closing ? palFail(KSR_STATUS_CLIENT_CLOSING) : PAL_STATUS_SUCCESS;
}

PalStatus ksrClientCheckServing(const KsrClient& client) {
    return client.closing || client.system->stopping ? palFail(KSR_STATUS_CLIENT_CLOSING) : PAL_STATUS_SUCCESS;
}

Result<ClientPtr> ksrUsableClient(KsrHandle handle) {
    ClientPtr client = ksrSafeGetClient(handle);
    PAL_TRY(client ? ksrClientCheckServing(*client) : palFail(KSR_STATUS_UNKNOWN_CLIENT));
    return client;
}

PalStatus ksrClientSetParameter(KsrClient& client, uint32_t id, int32_t value) {
    if (!isParameter(id)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    client.storeParameter(id, value);
    for (const auto& matcher : client.matchers.snapshot()) {
        if (id == KSR_PARAM_ACCURACY) matcher->applyAccuracy(value);
        if (isMatcherParameter(id)) matcher->applyParameter(id, value);
    }
    return PAL_STATUS_SUCCESS;
}

Result<int32_t> ksrClientGetParameter(const KsrClient& client, uint32_t id) {
    if (!isParameter(id)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    int32_t value = client.parameters()[id];
    if (isMatcherParameter(id)) {
        for (const auto& matcher : client.matchers.snapshot()) matcher->reportParameter(id, value);
    }
    return value;
}

PalStatus ksrClientSetAccuracy(KsrClient& client, uint32_t level) {
    if (level < KSR_ACCURACY_LEVEL_1 || level > KSR_ACCURACY_LEVEL_3) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(ksrClientSetParameter(client, KSR_PARAM_ACCURACY, accuracyOfLevel(static_cast<KsrAccuracyLevel>(level))));
    client.storeAccuracyLevel({.level = level, .chosen = true});
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
