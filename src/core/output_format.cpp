#include "core/output_format.h"

namespace ksr {
namespace {

bool hasSampleBits(OutputFormat::Kind kind, uint32_t bits) {
    switch (kind) {
        case OutputFormat::Kind::Wide5:
        case OutputFormat::Kind::Wide6: return bits == 16 || bits == 24 || bits == 32;
        case OutputFormat::Kind::Narrow: return bits == 8;
    }
    return false;
}

}  // namespace

PalStatus OutputFormats::set(uint32_t selector, const OutputFormat& format) {
    if (!hasSampleBits(format.kind, format.sampleBits)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return store(selector, format);
}

PalStatus OutputFormats::store(uint32_t selector, const std::optional<OutputFormat>& format) {
    if (selector > kAll) return palFail(PAL_STATUS_INVALID_PARAMETER);
    table_.with([&](Table& table) {
        if (selector == kAll) return table.fill(format);
        table[selector] = format;
    });
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
