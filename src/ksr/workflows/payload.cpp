#include "ksr/workflows/payload.h"

#include "pal/crypto/random.h"

namespace ksr {

SecretBytes ksrExPayloadSerialize(const PayloadEntries& entries) {
    SecretWriter out;
    for (const auto& [key, data] : entries) out.u32(key).u32(static_cast<uint32_t>(data.size())).bytes(data);
    return out.take();
}

Result<PayloadEntries> ksrExPayloadOrDefault(PayloadEntries entries) {
    constexpr size_t kGeneratedLength = 64;
    if (!entries.empty()) return entries;
    entries.push_back({0, SecretBytes(kGeneratedLength)});
    PAL_TRY(palCryptoRng(entries.front().data));
    return entries;
}

Result<PayloadEntry> ksrExPayloadFind(uint32_t key, ByteView payload) {
    for (ByteReader in(payload); !in.atEnd();) {
        const uint32_t entryKey = in.u32();
        const ByteView data = in.bytes(in.u32());
        if (in.ok() && entryKey == key) return PayloadEntry{key, secretCopyOf(data)};
    }
    return palFail(KSR_STATUS_NO_SUCH_PAYLOAD);
}

}  // namespace ksr
