/*
 * Sets up, registers and takes down a matcher around one engine adapter. Opening starts the
 * engine, joins the client's list, applies the accuracy and registers the handle last; withdrawal
 * releases the engine first and then removes both entries. One mutex for the whole process covers
 * the creation and release of adapters, and an atomic flag lets a single close through. Parameters
 * pass to the adapter through `withEngine`.
 */
#include "mss/matcher_instance.h"

#include "ksr/matcher.h"
#include "mss/m1_adapter.h"
#include "mss/m3_adapter.h"
#include "mss/subsystem.h"

namespace ksr {
namespace {

// The default type is known but has no engine here, hence a status different from that of an
// unknown number.
Result<std::unique_ptr<MatcherOps>> mssEngineSetup(uint32_t type) {
    switch (type) {
        case KSR_MATCHER_M1: return m1AdapterSetup();
        case KSR_MATCHER_M3: return m3AdapterSetup();
        case KSR_MATCHER_DEFAULT:
        case ksrMatcherDefaultType(): return palFail(PAL_STATUS_NOT_SUPPORTED);
        default: return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
}

}  // namespace

std::mutex& MatcherInstance::engineMutex() {
    static auto* const mutex = new std::mutex;  // never destroyed: a program may end while a request is running
    return *mutex;
}

Result<MatcherPtr> MatcherInstance::open(const ClientPtr& client, uint32_t type) {
    const auto matcher = std::make_shared<MatcherInstance>(client);
    // A failure here needs no withdrawal, as nothing has been published. After a failed `publish`,
    // `withdraw` has to cope with a matcher that lacks its handle or its place in the list.
    PAL_TRY(matcher->startEngine(type));
    const PalStatus status = palGuarded([&] { return matcher->publish(); });
    if (status == PAL_STATUS_SUCCESS) return matcher;
    matcher->withdraw();
    return status;
}

MatcherInstance::~MatcherInstance() { releaseEngine(); }

PalStatus MatcherInstance::startEngine(uint32_t type) {
    const std::lock_guard lock(engineMutex());
    PAL_TRY_ASSIGN(ops_, mssEngineSetup(type));
    // Copied out of the adapter so that they stay readable after the engine is released.
    kind_ = ops_->kind();
    templateType_ = ops_->templateType();
    name_ = ops_->name();
    return PAL_STATUS_SUCCESS;
}

// The accuracy is read after joining the client's list, so that a change made meanwhile cannot be missed.
PalStatus MatcherInstance::publish() {
    // A second matcher of one engine works, but usually means that the application forgot to close the first.
    for (const auto& other : client_->matchers.snapshot()) {
        // Runs before this matcher joins the list, or it would find itself and warn every time.
        const auto* const matcher = dynamic_cast<const MatcherInstance*>(other.get());
        if (matcher && matcher->kind_ == kind_) palTrace(PAL_TRACE_LEVEL_WARNING);
    }
    if (!client_->matchers.add(shared_from_this())) return palFail(KSR_STATUS_CLIENT_CLOSING);
    palTolerate(withEngine([&](MatcherOps& ops) { return ops.setAccuracy(client_->parameter(KSR_PARAM_ACCURACY)); }));
    // The handle comes last, so no application can reach the matcher before the accuracy has been
    // offered to it.
    return ksrSafeAddObject(shared_from_this()).status();
}

// Does nothing the second time, as when the destructor follows a withdrawal.
void MatcherInstance::releaseEngine() {
    const std::lock_guard lock(engineMutex());
    ops_.reset();
}

void MatcherInstance::withdraw() {
    releaseEngine();
    ksrSafeRemoveObject(*this);
    client_->matchers.remove(*this);
}

PalStatus MatcherInstance::queueClose(Completion<> done) {
    // Made before the flag is set: if this throws, the matcher is not stuck as closing and can be
    // closed again. The item holds the matcher alive until it has run.
    WorkItemPtr request = makeWorkItem(MatcherRequest::Close, [self = shared_from_this(), done = std::move(done)] {
        self->withdraw();
        if (done) done(PAL_STATUS_SUCCESS);
    });
    // The exchange lets exactly one caller see false. A later one gets the status, and its `done`
    // is not called.
    if (closing_.exchange(true)) return palFail(KSR_STATUS_CLOSING);
    palWorkItemQueue(system().mss->queue, std::move(request));
    return PAL_STATUS_SUCCESS;
}

void MatcherInstance::closeWithClient() { palTolerate(queueClose(nullptr)); }

void MatcherInstance::applyAccuracy(int32_t accuracy) {
    palTolerate(withEngine([&](MatcherOps& ops) { return ops.setAccuracy(accuracy); }));
}

void MatcherInstance::applyParameter(uint32_t id, int32_t value) {
    palTolerate(withEngine([&](MatcherOps& ops) { return ops.setParam(id, value); }));
}

void MatcherInstance::reportParameter(uint32_t id, int32_t& value) {
    // If the engine gives no value, the caller's own value stays.
    value = static_cast<int32_t>(withEngine([&](MatcherOps& ops) { return ops.getParam(id); }).valueOr(value));
}

PalStatus mssMatcherCheck(const MatcherPtr& matcher) {
    if (!matcher) return palFail(KSR_STATUS_UNKNOWN_MATCHER);
    return matcher->closing() ? palFail(KSR_STATUS_CLOSING) : PAL_STATUS_SUCCESS;
}

Result<MatcherPtr> mssUsableMatcher(KsrHandle handle) {
    MatcherPtr matcher = ksrSafeGetMatcher(handle);
    PAL_TRY(mssMatcherCheck(matcher));
    PAL_TRY(ksrClientCheckServing(matcher->client()));
    return matcher;
}

}  // namespace ksr
