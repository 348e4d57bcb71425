#include "ksr/workflows/iteration_policy.h"

#include <numeric>

#include "pal/settings.h"

namespace ksr {
namespace {

constexpr BinarySetting kIterationPolicy{kSensorKey, "IterationPolicy", {}};

}  // namespace

KsrExIterationPolicy ksrExPolicyLoad(size_t userCount) {
    KsrExIterationPolicy identity(userCount);
    std::iota(identity.begin(), identity.end(), 0u);

    const SecretBytes bytes = kIterationPolicy.read();
    KsrExIterationPolicy stored;
    for (ByteReader in(bytes); in.remaining() >= sizeof(uint32_t);) stored.push_back(in.u32());
    return std::ranges::is_permutation(stored, identity) ? stored : identity;
}

void ksrExPolicyPromote(KsrExIterationPolicy order, size_t matched) {
    const auto entry = order.begin() + static_cast<ptrdiff_t>(matched);
    std::rotate(order.begin(), entry, entry + 1);
    ByteWriter out;
    for (const uint32_t position : order) out.u32(position);
    // A write goes to the disk, and most matches change nothing.
    if (!sameBytes(out.written(), kIterationPolicy.read())) palTolerate(kIterationPolicy.write(out.written()));
}

}  // namespace ksr
