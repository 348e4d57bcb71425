// A template: one engine's bytes, and what the library knows about them.
//
// Handles, requests and workflows share a record. It has no lock: whoever changes one (a setter, an enrolment that is
// still filling it) must be its only user meanwhile.
#pragma once

#include <memory>

#include "core/handle_table.h"
#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

enum class TemplateType : uint32_t {
    M1 = 1,  // also every record made from a caller's bytes, whichever engine wrote them
    M3 = 5,
};

struct TemplateRecord final : KsrObject {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_TEMPLATE;

    explicit TemplateRecord(Bytes bytes = {}, TemplateType kind = TemplateType::M1)
        : data(std::move(bytes)), type(kind) {}

    Bytes data;  // opaque outside its engine, and never trusted there
    TemplateType type;
    uint32_t userId = 0;
    uint32_t finger = 0;
    bool finished = false;  // the result of an enrolment
    uint32_t features = 0;  // how many the data holds; 0 when not known
    Bytes extra;
};

using TemplatePtr = std::shared_ptr<TemplateRecord>;

inline TemplatePtr ksrSafeGetTemplate(KsrHandle handle) { return ksrSafeGetObject<TemplateRecord>(handle); }

// Takes any bytes, but not none (PAL_STATUS_INVALID_PARAMETER).
Result<TemplatePtr> ksrTemplateRecordCreate(ByteView data);

// Fills `buffer` from the start of the data. PAL_STATUS_INVALID_PARAMETER when it is empty or longer than the data.
PalStatus ksrTemplateRecordGetData(const TemplateRecord& record, ByteSpan buffer);

// PAL_STATUS_INVALID_PARAMETER for 0, which means "no user".
PalStatus ksrTemplateSetUserID(TemplateRecord& record, uint32_t userId);

// A new record with the same data, user and finger, and nothing else.
TemplatePtr ksrTemplateRecordDuplicate(const TemplateRecord& record);

// The byte form of a whole record (docs/matchers.md). Bytes that are not one give PAL_STATUS_INVALID_PARAMETER.
Bytes ksrTemplateSerialize(const TemplateRecord& record);
Result<TemplatePtr> ksrTemplateDeserialize(ByteView bytes);

}  // namespace ksr
