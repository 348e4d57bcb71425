#include "ksr/workflows/bind_memory.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>

#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"
#include "pal/settings.h"
#include "scs/security/sealing.h"

namespace ksr {
namespace {

// Each binding: the record's, the user's and the key's digest, a byte that tells whether a place follows (1) or not
// (0), and the place's 32 bytes, zeros when there is none. 129 bytes; 32 KiB at most.
constexpr BinarySetting kBindings{kSensorKey, "BoundTemplates", {}};
constexpr size_t kRemembered = 256;
// The key of the digests, sealed.
constexpr BinarySetting kMemoryKey{kSensorKey, "BoundTemplatesKey", {}};
constexpr size_t kMemoryKeySize = 32;

// A digest is of its kind's label, a zero byte and the value: no digest of one kind can equal one of another, here or
// in a database, whatever the values.
enum class Part : uint8_t { Record, User, Key, Place };
constexpr std::array<std::string_view, 4> kLabels{"bound record", "bound user", "bound key", "bound place"};

// Keyed digests, kSha256Size bytes each.
struct Binding {
    SecretBytes record;
    SecretBytes user;
    SecretBytes key;
    SecretBytes place;  // empty while the key is nobody's
};
using Bindings = std::deque<Binding>;

// The bindings, with the key that their digests were made under. No key, no bindings.
struct Memory {
    SecretBytes key;
    Bindings bindings;

    Result<SecretBytes> digestOf(Part part, ByteView value) const {
        const SecretBytes labelled = SecretWriter().text(kLabels[static_cast<size_t>(part)]).u8(0).bytes(value).take();
        return palCryptoHmac(labelled, key, PAL_CRYPTO_SHA256);
    }
};

// Empty when the key is missing or cannot be unsealed.
SecretBytes readMemoryKey() {
    const SecretBytes sealed = kMemoryKey.read();
    if (sealed.empty()) return {};
    Result<SecretBytes> key = scsSecretUnseal(sealed);
    return key.ok() && key->size() == kMemoryKeySize ? std::move(*key) : SecretBytes();
}

Result<SecretBytes> makeMemoryKey() {
    SecretBytes key(kMemoryKeySize);
    PAL_TRY(palCryptoRng(key));
    PAL_TRY_ASSIGN(const SecretBytes sealed, scsSecretSeal(key));
    PAL_TRY(kMemoryKey.write(sealed));
    return key;
}

// A value that cannot be read whole remembers nothing, and so every protected blob is refused until it is bound again.
Bindings readBindings() {
    const SecretBytes bytes = kBindings.read();
    ByteReader in(bytes);
    Bindings bindings;
    const auto digest = [&] { return secretCopyOf(in.bytes(kSha256Size)); };
    while (in.ok() && !in.atEnd()) {
        Binding binding{digest(), digest(), digest(), {}};
        const bool placed = in.u8() == 1;
        const SecretBytes place = digest();
        if (placed) binding.place = place;
        bindings.push_back(std::move(binding));
    }
    if (!in.ok() || bindings.size() > kRemembered) return {};
    return bindings;
}

Memory readMemory() {
    Memory memory{readMemoryKey(), {}};
    if (!memory.key.empty()) memory.bindings = readBindings();
    return memory;
}

PalStatus writeBindings(const Bindings& bindings) {
    SecretWriter out;
    for (const Binding& one : bindings) {
        out.bytes(one.record).bytes(one.user).bytes(one.key);
        out.u8(one.place.empty() ? 0 : 1).bytes(one.place.empty() ? SecretBytes(kSha256Size) : one.place);
    }
    return kBindings.write(out.take());
}

// Reads, changes and writes the setting as one step within this process. A reader needs no lock: it sees the old value
// or the new one.
std::mutex changeMutex;

// The change says whether it changed anything, and only then is the value rewritten.
template <class Change>
PalStatus changeMemory(Change&& change) {
    const std::lock_guard lock(changeMutex);
    Memory memory = readMemory();
    PAL_TRY_ASSIGN(const bool changed, change(memory));
    return changed ? writeBindings(memory.bindings) : PAL_STATUS_SUCCESS;
}

Result<Binding*> findRecord(Memory& memory, ByteView record) {
    if (memory.bindings.empty()) return nullptr;  // also when there is no key to make a digest with
    PAL_TRY_ASSIGN(const SecretBytes digest, memory.digestOf(Part::Record, record));
    const auto found =
        std::ranges::find_if(memory.bindings, [&](const Binding& one) { return sameSecret(one.record, digest); });
    return found == memory.bindings.end() ? nullptr : &*found;
}

// Every binding under that key that is still nobody's becomes the place's.
Result<bool> giveKeyToPlace(Memory& memory, ByteView keyDigest, ByteView place) {
    PAL_TRY_ASSIGN(const SecretBytes placeDigest, memory.digestOf(Part::Place, place));
    bool changed = false;
    for (Binding& one : memory.bindings) {
        if (!one.place.empty() || !sameSecret(one.key, keyDigest)) continue;
        one.place = placeDigest;
        changed = true;
    }
    return changed;
}

}  // namespace

PalStatus ksrBindingRemember(ByteView record, ByteView userId, ByteView key, ByteView place) {
    if (!place.empty() && place.size() != kSha256Size) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return changeMemory([&](Memory& memory) -> Result<bool> {
        // What was kept under a key that is lost can never be read again.
        if (memory.key.empty()) {
            PAL_TRY_ASSIGN(memory.key, makeMemoryKey());
        }
        Binding binding;
        PAL_TRY_ASSIGN(binding.record, memory.digestOf(Part::Record, record));
        PAL_TRY_ASSIGN(binding.user, memory.digestOf(Part::User, userId));
        PAL_TRY_ASSIGN(binding.key, memory.digestOf(Part::Key, key));
        if (!place.empty()) {
            PAL_TRY_ASSIGN(binding.place, memory.digestOf(Part::Place, place));
        }
        Bindings& bindings = memory.bindings;
        std::erase_if(bindings, [&](const Binding& old) { return sameSecret(old.record, binding.record); });
        if (bindings.size() == kRemembered) bindings.pop_front();
        bindings.push_back(std::move(binding));
        return true;
    });
}

Result<BindingFit> ksrBindingFit(ByteView record, const BindingQuestion& question) {
    Memory memory = readMemory();
    PAL_TRY_ASSIGN(const Binding* const found, findRecord(memory, record));
    if (found == nullptr) return BindingFit::Unknown;
    PAL_TRY_ASSIGN(const SecretBytes user, memory.digestOf(Part::User, question.userId));
    PAL_TRY_ASSIGN(const SecretBytes place, memory.digestOf(Part::Place, question.place));
    bool fits = sameSecret(found->user, user) && (found->place.empty() || sameSecret(found->place, place));
    if (question.key) {
        PAL_TRY_ASSIGN(const SecretBytes key, memory.digestOf(Part::Key, *question.key));
        fits = fits && sameSecret(found->key, key);
    }
    return fits ? BindingFit::Fits : BindingFit::Differs;
}

PalStatus ksrBindingClaimKey(ByteView key, ByteView place) {
    return changeMemory([&](Memory& memory) -> Result<bool> {
        if (memory.key.empty()) return false;
        PAL_TRY_ASSIGN(const SecretBytes keyDigest, memory.digestOf(Part::Key, key));
        return giveKeyToPlace(memory, keyDigest, place);
    });
}

Result<bool> ksrBindingClaimRecord(ByteView record, ByteView place) {
    bool remembered = false;
    PAL_TRY(changeMemory([&](Memory& memory) -> Result<bool> {
        PAL_TRY_ASSIGN(const Binding* const found, findRecord(memory, record));
        if (found == nullptr) return false;
        remembered = true;
        // Another store may have given the key to its own place since this one asked.
        PAL_TRY_ASSIGN(const SecretBytes placeDigest, memory.digestOf(Part::Place, place));
        if (!found->place.empty() && !sameSecret(found->place, placeDigest)) return palFail(KSR_STATUS_NOT_AUTHORIZED);
        return giveKeyToPlace(memory, found->key, place);
    }));
    return remembered;
}

}  // namespace ksr
