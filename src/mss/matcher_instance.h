// One open matcher: an engine's adapter, tied to a client and a handle. The calls on it are in mss/matcher.h.
//
// Any thread may use it. Engine M1's state is shared by the whole process, and a client's parameters arrive on the
// application's thread while requests run on the pump's, so one lock stands before all engines.
#pragma once

#include "core/client.h"
#include "mss/matcher_ops.h"
#include "pal/blocking_call.h"

namespace ksr {

class MatcherInstance;
using MatcherPtr = std::shared_ptr<MatcherInstance>;

class MatcherInstance final : public KsrObject,
                              public MatcherResource,
                              public std::enable_shared_from_this<MatcherInstance> {
public:
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_MATCHER;

    // Starts the engine of a KsrMatcherType, enters the client's list and takes a handle; or leaves nothing behind.
    static Result<MatcherPtr> open(const ClientPtr& client, uint32_t type);

    explicit MatcherInstance(ClientPtr client) : client_(std::move(client)) {}
    ~MatcherInstance() override;

    KsrSystem& system() const { return *client_->system; }
    const KsrClient& client() const { return *client_; }
    EngineKind kind() const { return kind_; }
    TemplateType templateType() const { return templateType_; }
    const std::string& name() const { return name_; }
    bool closing() const { return closing_; }

    // Calls `use(MatcherOps&)` under the engines' lock. KSR_STATUS_CLOSING once the engine has been released.
    template <class Use>
    std::invoke_result_t<Use, MatcherOps&> withEngine(Use&& use) {
        const std::lock_guard lock(engineMutex());
        if (!ops_) return palFail(KSR_STATUS_CLOSING);
        return use(*ops_);
    }

    // Queues the close behind the requests that were made before. KSR_STATUS_CLOSING the second time.
    PalStatus queueClose(Completion<> done);

    void closeWithClient() override;
    void applyAccuracy(int32_t accuracy) override;
    void applyParameter(uint32_t id, int32_t value) override;
    void reportParameter(uint32_t id, int32_t& value) override;

private:
    static std::mutex& engineMutex();

    PalStatus startEngine(uint32_t type);
    PalStatus publish();
    void releaseEngine();
    void withdraw();

    const ClientPtr client_;
    std::atomic<bool> closing_ = false;
    std::unique_ptr<MatcherOps> ops_;  // under engineMutex()

    // Set before anybody else sees the instance.
    EngineKind kind_{};
    TemplateType templateType_{};
    std::string name_;
};

inline MatcherPtr ksrSafeGetMatcher(KsrHandle handle) { return ksrSafeGetObject<MatcherInstance>(handle); }

// KSR_STATUS_UNKNOWN_MATCHER for null, KSR_STATUS_CLOSING once its close has been asked for.
PalStatus mssMatcherCheck(const MatcherPtr& matcher);
// The look-up and the check with which every call on a matcher handle begins.
Result<MatcherPtr> mssUsableMatcher(KsrHandle handle);

}  // namespace ksr
