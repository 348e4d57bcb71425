#include "mss/matchers/ksrqz/records/alignment_data.h"

#include "mss/matchers/ksrqz/records/der.h"

namespace ksr::m3 {
namespace {

constexpr int kFractionBits = 12;
// Later versions may add elements behind a transform's numbers and behind the list.
constexpr uint32_t kAlignmentVersion = 0;

AffineTransform readTransform(DerReader entry, uint32_t version) {
    DerReader numbers = entry.enter();
    const auto next = [&] { return numbers.signedInteger(); };
    const AffineTransform transform{next(), next(), next(), next(), {next(), next()}};
    numbers.expectEnd();
    if (version == kAlignmentVersion) entry.expectEnd();
    return transform;
}

}  // namespace

Outcome<AlignmentData> readAlignmentRecord(ByteView record, Purpose purpose, NormRange squaredNorm) {
    Status status = Status::kOk;
    DerReader whole = DerReader(record, status).enter();
    const uint32_t version = whole.unsignedInteger();
    DerReader list = whole.enter();
    AlignmentData data;
    while (!list.atEnd() && !data.transforms.full()) data.transforms.append(readTransform(list.enter(), version));
    list.expectEnd();
    if (version == kAlignmentVersion) whole.expectEnd();
    M3_TRY(status);

    for (const AffineTransform& transform : data.transforms) {
        if (!isNearSimilarity(transform, kFractionBits, squaredNorm)) return Status::kBadMinutiaeRecord;
    }
    const Purpose insistedOn = purpose & kAnyOfThese ? purpose & kForAlignment : purpose;
    if (insistedOn != kForAlignment) return Status::kPurposeNotAllowed;
    return data;
}

Outcome<Bytes> writeAlignmentRecord(const AlignmentData& data) {
    if (data.transforms.empty()) return Status::kInternalError;
    ByteWriter list;
    for (const auto& [a11, a12, a21, a22, translation] : data.transforms) {
        ByteWriter numbers;
        for (const int32_t number : {a11, a12, a21, a22, translation.x, translation.y})
            numbers.bytes(derInteger(number));
        list.bytes(derSequence({derSequence({numbers.written()})}));
    }
    return derSequence({derInteger(kAlignmentVersion), derSequence({list.written()})});
}

}  // namespace ksr::m3
