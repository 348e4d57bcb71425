#include "ksr/workflows/bind_memory.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "pal/crypto/hash.h"
#include "pal/settings.h"

namespace ksr {
namespace {

// Each binding: the record's, the user's and the key's digest, a byte that tells whether a place follows (1) or not
// (0), and the place's 32 bytes, zeros when there is none. 129 bytes; 32 KiB at most.
constexpr BinarySetting kBindings{kSensorKey, "BoundTemplates", {}};
constexpr size_t kRemembered = 256;

using Bindings = std::deque<Binding>;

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
PalStatus changeBindings(Change&& change) {
    const std::lock_guard lock(changeMutex);
    Bindings bindings = readBindings();
    PAL_TRY_ASSIGN(const bool changed, change(bindings));
    return changed ? writeBindings(bindings) : PAL_STATUS_SUCCESS;
}

auto findRecord(const Bindings& bindings, ByteView digest) {
    return std::ranges::find_if(bindings, [&](const Binding& one) { return sameSecret(one.record, digest); });
}

}  // namespace

PalStatus ksrBindingRemember(ByteView record, ByteView userId, ByteView key, ByteView place) {
    Binding binding;
    PAL_TRY_ASSIGN(binding.record, sha256Of(record));
    PAL_TRY_ASSIGN(binding.user, sha256Of(userId));
    PAL_TRY_ASSIGN(binding.key, sha256Of(key));
    if (!place.empty() && place.size() != kSha256Size) return palFail(PAL_STATUS_INVALID_PARAMETER);
    binding.place = secretCopyOf(place);
    return changeBindings([&](Bindings& bindings) -> Result<bool> {
        std::erase_if(bindings, [&](const Binding& old) { return sameSecret(old.record, binding.record); });
        if (bindings.size() == kRemembered) bindings.pop_front();
        bindings.push_back(std::move(binding));
        return true;
    });
}

Result<std::optional<Binding>> ksrBindingFind(ByteView record) {
    PAL_TRY_ASSIGN(const SecretBytes digest, sha256Of(record));
    const Bindings bindings = readBindings();
    const auto found = findRecord(bindings, digest);
    if (found == bindings.end()) return std::optional<Binding>();
    return std::optional<Binding>(*found);
}

PalStatus ksrBindingClaim(ByteView keyDigest, ByteView place, std::optional<ByteView> record) {
    SecretBytes recordDigest;
    if (record) {
        PAL_TRY_ASSIGN(recordDigest, sha256Of(*record));
    }
    return changeBindings([&](Bindings& bindings) -> Result<bool> {
        if (record) {
            // Another store may have given the key to its own place since this one looked.
            const auto found = findRecord(bindings, recordDigest);
            if (found == bindings.end()) return palFail(KSR_STATUS_NOT_AUTHORIZED);
            if (!found->place.empty() && !sameSecret(found->place, place)) return palFail(KSR_STATUS_NOT_AUTHORIZED);
        }
        bool changed = false;
        for (Binding& one : bindings) {
            if (!one.place.empty() || !sameSecret(one.key, keyDigest)) continue;
            one.place = secretCopyOf(place);
            changed = true;
        }
        return changed;
    });
}

}  // namespace ksr
