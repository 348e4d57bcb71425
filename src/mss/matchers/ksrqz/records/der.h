// As much of ASN.1 DER as wrapped records and alignment records need.
#pragma once

#include "mss/matchers/ksrqz/status.h"
#include "pal/bytes.h"

namespace ksr::m3 {

enum class DerTag : uint8_t {
    kInteger = 0x02,
    kBitString = 0x03,
    kOctetString = 0x04,
    kUtcTime = 0x17,
    kSequence = 0x30
};

// An element whose content is the parts, one after the other.
Bytes derElement(DerTag tag, std::initializer_list<ByteView> parts);
inline Bytes derSequence(std::initializer_list<ByteView> parts) { return derElement(DerTag::kSequence, parts); }
Bytes derInteger(int32_t value);

// Reads elements from front to back. The first fault is kept in a status that nested readers share, and all reads after
// it give nothing: parse a whole record, then look at the status once. It is kMoreData for an element that is cut
// short, else kBadMinutiaeRecord.
class DerReader {
public:
    DerReader(ByteView data, Status& status) : reader_(data), status_(status) {}

    bool atEnd() const { return status_ != Status::kOk || reader_.atEnd(); }

    ByteView content(DerTag tag);
    DerReader enter(DerTag tag = DerTag::kSequence) { return {content(tag), status_}; }

    int32_t signedInteger();
    uint32_t unsignedInteger();

    void expectEnd() {
        if (!atEnd()) fail(Status::kBadMinutiaeRecord);
    }

private:
    uint32_t integer(bool isSigned);
    void fail(Status status) {
        if (status_ == Status::kOk) status_ = status;
    }

    ByteReader reader_;
    Status& status_;
};

}  // namespace ksr::m3
