// What the imager's tests share.
#pragma once

#include "sim/fingers/finger.h"
#include "sim/swipe/fidelity.h"
#include "tests/support/status.h"
#include "tests/support/swipe_rig.h"

namespace ksr::test {

// Off centre and askew, so that no mirror image of it looks the same.
inline const sim::Picture& fingerPicture() {
    static const sim::Picture picture = sim::Finger(7).impression(1);
    return picture;
}

// The rig's parameters with those options toggled from their defaults.
inline ImagerCreateParams paramsWith(const SwipeRig& rig, std::initializer_list<IrOption> toggled) {
    uint32_t word = IrConfig::kDefaultWord | 0x80000000;
    for (const IrOption option : toggled) word ^= static_cast<uint32_t>(option);
    ImagerCreateParams params = rig.params();
    params.configurationOverride = static_cast<int32_t>(word);
    return params;
}

}  // namespace ksr::test
