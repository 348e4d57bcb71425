// Any bytes as a template of engine M1, in every role, and as the byte form of a template record.
#include "fuzz/fuzzer.h"
#include "mss/matchers/ksrm1/engine.h"
#include "mss/matchers/ksrm1/template_codec.h"
#include "mss/template_record.h"
#include "sim/fingers/finger.h"

namespace ksr::fuzz {
namespace {

// Always finger 1, so the seeds and the template in run() differ only in the impression.
Bytes templateOf(uint32_t impression) {
    sim::Picture picture = sim::Finger(1).impression(impression);
    return m1::m1Extract(picture.width, picture.height, picture.pixels, m1::kResolution, {}).bytes;
}

}  // namespace

std::vector<Bytes> seeds() {
    return {templateOf(2), m1::m1WriteTemplate({}, {}), ksrTemplateSerialize(TemplateRecord(templateOf(3)))};
}

void run(ByteView input) {
    // Extracted once, on the first input, and shared by all later ones. The engine below is new
    // for each input, so no state passes between them.
    static const Bytes sound = templateOf(1);
    m1::M1EngineState engine;
    m1::m1SetParam(m1::kPairTableModeId, m1::kSmallPairTables, engine);

    const std::optional<m1::M1FeatureRecord> features = m1::m1ReadTemplate(input);
    for (const auto& [first, second] : {std::pair<ByteView, ByteView>{sound, input}, {input, sound}, {input, input}}) {
        // Matching has to call a template malformed exactly when the reader refuses the input,
        // whether it stands first, second or on both sides.
        require((m1::m1Match(first, second, engine).status == m1::Status::MalformedTemplate) == !features);
    }
    // Merging may fail, but a merge that reports Ok has to give a template that can be read.
    const m1::Generalization merged = m1::m1Generalize({input, sound, input}, engine);
    require(merged.status != m1::Status::Ok || m1::m1ReadTemplate(merged.bytes).has_value());
    if (features) require(m1::m1ReadTemplate(m1::m1WriteTemplate(*features, {})).has_value());

    palTolerate(ksrTemplateDeserialize(input));
}

}  // namespace ksr::fuzz
