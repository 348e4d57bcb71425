// Any pixels through engine M1's extraction. The input is a width, a choice of preset, and the rows.
#include "fuzz/fuzzer.h"
#include "mss/matchers/ksrm1/engine.h"
#include "mss/matchers/ksrm1/modes.h"
#include "mss/matchers/ksrm1/template_codec.h"
#include "sim/fingers/finger.h"

namespace ksr::fuzz {

std::vector<Bytes> seeds() {
    std::vector<Bytes> inputs;
    for (const uint8_t side : {16, 64, 112}) {
        inputs.push_back(ByteWriter().u8(side).u8(0).bytes(sim::Finger(side).impression(1, side, side).pixels).take());
    }
    return inputs;
}

void run(ByteView input) {
    ByteReader in(input);
    const int width = std::max<int>(in.u8(), 1);
    m1::Parameters parameters;
    m1::m1ApplyPreset(in.u8() * 100, parameters);
    Bytes pixels = copyOf(in.rest());

    const m1::Extraction extraction =
        m1::m1Extract(width, static_cast<int>(pixels.size()) / width, pixels, m1::kResolution, parameters);
    if (extraction.status == m1::Status::BadSize) return;
    require(extraction.bytes.size() <= m1::kLongestTemplate && m1::m1ReadTemplate(extraction.bytes).has_value());
}

}  // namespace ksr::fuzz
