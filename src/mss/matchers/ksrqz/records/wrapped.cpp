#include "mss/matchers/ksrqz/records/wrapped.h"

#include "mss/matchers/ksrqz/records/der.h"

namespace ksr::m3 {
namespace {

constexpr size_t kAreaOffset = 74;
constexpr size_t kFeaturesAreaSize = 318;
constexpr size_t kTemplateAreaSize = 1632;
constexpr size_t kSignatureSize = 129;

constexpr uint8_t kMd5WithRsa[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                   0xF7, 0x0D, 0x01, 0x01, 0x04, 0x05, 0x00};
constexpr uint8_t kNoUnusedBits[] = {0};

enum ContentCode { kTemplateContent = 1, kProbeContent = 2, kEnrollmentContent = 3 };

// What differs between the two envelopes.
struct Envelope {
    size_t size;
    size_t areaSize;
    ByteView kind;
    ContentCode content;
    ByteView time;
};

Bytes octets(ByteView content) { return derElement(DerTag::kOctetString, {content}); }
Bytes bits(ByteView content) { return derElement(DerTag::kBitString, {kNoUnusedBits, content}); }

Outcome<Bytes> wrap(const Outcome<Bytes>& compactRecord, const Envelope& envelope, const EnvelopeConstants& constants,
                    ByteView buffer) {
    M3_TRY(compactRecord.status());
    if (compactRecord->size() > envelope.areaSize) return Status::kMoreData;
    Bytes area = copyOf(slice(buffer, kAreaOffset, envelope.areaSize));
    storeBytes(area, 0, *compactRecord);

    const Bytes identity = derSequence(
        {derInteger(3), derInteger(2), octets(envelope.kind), octets(constants.product), derInteger(0x020000)});
    const Bytes descriptor = derSequence({identity, derInteger(envelope.content)});
    const Bytes payload = derSequence({descriptor, octets(area), derInteger(0), derInteger(0), octets({})});
    const Bytes body = derSequence({octets(payload), bits(constants.issuer), bits(constants.subject),
                                    derElement(DerTag::kUtcTime, {envelope.time})});
    const ByteView signature = slice(buffer, envelope.size - kSignatureSize, kSignatureSize);
    return derSequence({body, kMd5WithRsa, derElement(DerTag::kBitString, {signature})});
}

}  // namespace

Outcome<ByteView> unwrapRecord(ByteView record) {
    Status status = Status::kOk;
    DerReader payload = DerReader(record, status).enter().enter().enter(DerTag::kOctetString).enter();
    payload.content(DerTag::kSequence);  // the descriptor
    const ByteView area = payload.content(DerTag::kOctetString);
    M3_TRY(status);
    return area;
}

Outcome<Bytes> writeWrappedRecord(const FeatureSet& features, const EngineContext& context, ByteView buffer) {
    const EnvelopeConstants& constants = context.envelope;
    const ContentCode content = features.view.purpose == kForEnrollment ? kEnrollmentContent : kProbeContent;
    const Envelope envelope{kWrappedFeaturesSize, kFeaturesAreaSize, constants.featureKind, content,
                            constants.featureTime};
    return wrap(m3WriteCompactView(features.view, envelope.areaSize, BodyCipher(context.cipher)), envelope, constants,
                buffer);
}

Outcome<Bytes> writeWrappedRecord(const Template& stored, const EngineContext& context, ByteView buffer) {
    const EnvelopeConstants& constants = context.envelope;
    const Envelope envelope{kWrappedTemplateSize, kTemplateAreaSize, constants.templateKind, kTemplateContent,
                            constants.templateTime};
    return wrap(m3WriteCompactTemplate(stored, envelope.areaSize, BodyCipher(context.cipher)), envelope, constants,
                buffer);
}

}  // namespace ksr::m3
