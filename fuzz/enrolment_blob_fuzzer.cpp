// Enrolment blobs, the packed records inside them, and the payloads inside those.
#include "fuzz/fuzzer.h"
#include "ksr/workflows/enrolment_blob.h"

namespace ksr::fuzz {
namespace {

// Checks one reading of the bytes. The caller tries both values of secureDataMode on the same
// bytes, and each reading may be refused on its own.
void readRecord(ByteView bytes, bool secureDataMode) {
    const Result<PackedTemplateRecord> record = ksrPackedRecordRead(bytes, secureDataMode);
    if (!record.ok()) return;
    // The finger is taken from the raw bytes by a second route, which has to succeed and agree
    // wherever the full reading did.
    require(*ksrPackedTemplateGetFinger(bytes) == record->finger);
    // The payload bytes come from the input and need not parse, so either result will do.
    palTolerate(ksrExPayloadFind(1, record->payloadBytes));
    if (record->isProtected) require(ksrTemplateOpenPayload(*record, Bytes(kUserKeySize)).ok());

    const SecretBytes written = ksrPackedRecordWrite(*record);
    require(written.size() + 1 != kDssBareTemplateSize);
    // The second writing is compared with the first, not with the input, so what has to be stable
    // is the form the writer itself gives.
    require(ksrPackedRecordWrite(*ksrPackedRecordRead(written, secureDataMode)) == written);
}

}  // namespace

std::vector<Bytes> seeds() {
    const SecretBytes payload = ksrExPayloadSerialize({{0, SecretBytes(4)}, {1, SecretBytes(12)}});
    const Bytes filler(32, 0x3C);
    std::vector<Bytes> blobs;
    for (const bool isProtected : {false, true}) {
        const SecretBytes record = ksrPackedRecordWrite({.isProtected = isProtected,
                                                         .payloadLength = static_cast<uint32_t>(payload.size()),
                                                         .payloadBytes = payload,
                                                         .templatePart = filler});
        // A whole blob and its bare record are both seeds, once unprotected and once protected:
        // four in all. The unprotected blob has an empty third part.
        blobs.push_back(copyOf(ksrExBlobWrite({record, filler, isProtected ? filler : ByteView()})));
        blobs.push_back(copyOf(record));
    }
    return blobs;
}

void run(ByteView input) {
    const Result<EnrolmentBlob> blob = ksrExBlobRead(input);
    if (blob.ok()) require(sameBytes(ksrExBlobWrite(*blob), input));
    // Input that is no blob is tried as a bare record, so the record reader is reached without a
    // valid blob around it.
    const ByteView record = blob.ok() ? blob->packedRecord : input;
    palTolerate(ksrPackedRecordGetData(record));
    readRecord(record, false);
    readRecord(record, true);
}

}  // namespace ksr::fuzz
