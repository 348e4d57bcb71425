/*
 * Builds the context of engine M3 from binary values under one settings key, each with a default
 * to fall back on. A single helper reads them all at the time of the call and nothing is kept
 * here, so a changed setting reaches only contexts made afterwards.
 */
#include "mss/m3_settings.h"

#include "mss/matchers/ksrqz/engine.h"
#include "pal/installation.h"
#include "pal/settings.h"

namespace ksr {
namespace {

constexpr std::string_view kM3Key = R"(SOFTWARE\Kestrune\M3)";

// A stored value of the wrong length counts as missing.
template <size_t N>
std::array<uint8_t, N> readFixed(std::string_view name, const std::array<uint8_t, N>& fallback) {
    // N is deduced from the fallback, so each default also fixes the length that its stored value
    // must have.
    const SecretBytes value = BinarySetting{kM3Key, name, fallback}.readExact();
    return ByteReader(value).array<N>();
}

}  // namespace

m3::EngineContext m3ContextFromSettings() {
    // Both time stamps fall back to this one value, but each has a setting of its own.
    const m3::EnvelopeConstants::TimeStamp time = ByteReader(viewOf(kM3EnvelopeTime)).array<kM3EnvelopeTime.size()>();
    return m3::m3CreateContext(
        {
            .keySource = readFixed("KeySource", kM3KeySource),
            .descriptorKeySource = readFixed("DescriptorKeySource", kM3DescriptorKeySource),
            .keyMask = readFixed("KeyMask", kM3KeyMask),
            .initialRegister = readFixed("InitialRegister", kM3InitialRegister),
        },
        {
            .featureKind = readFixed("FeatureKindId", kM3FeatureKindId),
            .templateKind = readFixed("TemplateKindId", kM3TemplateKindId),
            .product = readFixed("ProductId", kM3ProductId),
            .issuer = readFixed("IssuerId", kM3IssuerId),
            .subject = readFixed("SubjectId", kM3SubjectId),
            .featureTime = readFixed("FeatureTime", time),
            .templateTime = readFixed("TemplateTime", time),
        });
}

}  // namespace ksr
