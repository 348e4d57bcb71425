// The client: the owner of the sensors, matchers and databases that an application opens, and of its parameters.
// Making and destroying one is in client/lifecycle.h.
#pragma once

#include <mutex>
#include <optional>

#include "core/client_parameters.h"
#include "core/event_callbacks.h"
#include "core/handle_table.h"
#include "core/output_format.h"
#include "core/system.h"
#include "pal/secret.h"

namespace ksr {

struct ScsClient;

// What a client knows of the things it has open. Each adds itself to its client's list as the last step of its open.
class ClientResource {
public:
    virtual ~ClientResource() = default;

    // The client is being destroyed: start closing, without waiting, and leave the client's list when that is done.
    // Called on the pumping thread, also for a resource that is already closing.
    virtual void closeWithClient() = 0;
};

// A matcher also follows its client's parameters. These are called on the application's thread.
class MatcherResource : public ClientResource {
public:
    virtual void applyAccuracy(int32_t accuracy) = 0;
    virtual void applyParameter(uint32_t id, int32_t value) = 0;
    // Replaces `value` if the engine has an answer of its own.
    virtual void reportParameter(uint32_t id, int32_t& value) = 0;
};

// With such a record a client's databases encipher what they store. No call of the interface sets one.
struct DatabaseKeyRecord {
    uint32_t algorithm;  // PalCryptoAlgorithm
    uint32_t blockSize;  // also the length of the initialisation vector
    SecretBytes key;
};

struct AccuracyLevel {
    uint32_t level = KSR_ACCURACY_LEVEL_1;
    bool chosen = false;  // by the application, as opposed to the default
};

// Any thread may use a client.
struct KsrClient final : KsrObject {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_CLIENT;

    explicit KsrClient(std::shared_ptr<KsrSystem> owner);

    // The stored values, whatever an open matcher would answer.
    ClientParameters parameters() const;
    int32_t parameter(KsrParameterId id) const { return parameters()[id]; }
    void storeParameter(uint32_t id, int32_t value);

    AccuracyLevel accuracyLevel() const;
    void storeAccuracyLevel(AccuracyLevel level);

    const std::shared_ptr<KsrSystem> system;
    std::shared_ptr<ScsClient> scsClient;  // set before the client has a handle
    std::atomic<bool> closing = false;

    OwnedList<ClientResource> sensors;
    OwnedList<MatcherResource> matchers;
    OwnedList<ClientResource> databases;

    EventListeners listeners;
    std::optional<DatabaseKeyRecord> databaseKey;
    OutputFormats outputFormats;

private:
    mutable std::mutex mutex_;
    ClientParameters parameters_ = kDefaultClientParameters;
    AccuracyLevel accuracyLevel_;
};

using ClientPtr = std::shared_ptr<KsrClient>;

inline ClientPtr ksrSafeGetClient(KsrHandle handle) { return ksrSafeGetObject<KsrClient>(handle); }

// KSR_STATUS_UNKNOWN_CLIENT for null, KSR_STATUS_CLIENT_CLOSING once its destruction has begun.
PalStatus ksrClientCheck(const ClientPtr& client);
// What a call from outside needs of the client that it works for, itself or through a sensor, a matcher or a database
// object of the client's: KSR_STATUS_CLIENT_CLOSING also from the moment that shut-down begins, which reaches each
// client only later. Shut-down's own work, and the library's own client, use ksrClientCheck.
PalStatus ksrClientCheckServing(const KsrClient& client);
// The look-up and the check with which every call on a client begins.
Result<ClientPtr> ksrUsableClient(KsrHandle handle);

// Stores a parameter and hands it to the open matchers if it is one of theirs.
PalStatus ksrClientSetParameter(KsrClient& client, uint32_t id, int32_t value);
// The stored value, unless it is a matcher's parameter and one is open: then the newest matcher answers.
Result<int32_t> ksrClientGetParameter(const KsrClient& client, uint32_t id);
PalStatus ksrClientSetAccuracy(KsrClient& client, uint32_t level);

// What a matcher of type 0 stands for.
constexpr uint32_t ksrMatcherDefaultType() { return 2; }

}  // namespace ksr
