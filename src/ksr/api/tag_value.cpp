#include "ksr/tag_value.h"

#include "ksr/api/exported.h"
#include "pal/tag_value.h"

using namespace ksr;

struct PalTagValContainer : TagValContainer {};

namespace {

// This family has its own statuses for null pointers and for a lack of memory.
template <class Body>
PalStatus exportedIf(bool pointersGiven, Body&& body, std::source_location where = std::source_location::current()) {
    const PalStatus status = pointersGiven ? exported(body, where) : palFail(PAL_STATUS_INVALID_PARAMETER, where);
    return status == PAL_STATUS_OUT_OF_MEMORY ? PAL_STATUS_FAILED : status;
}

// The caller asks for the size with 0, and then passes exactly that.
template <class Size>
PalStatus sizeOrCopy(ByteView data, Size& size, void* destination, PalStatus mismatch) {
    if (size == 0) {
        size = static_cast<Size>(data.size());
        return PAL_STATUS_SUCCESS;
    }
    if (!destination) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (size != data.size()) return palFail(mismatch);
    storeBytes(spanOf(destination, size), 0, data);
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus palTagValContainerInit(PalTagValContainer** container) {
    return exportedIf(container, [&] { *container = new PalTagValContainer; });
}

void palTagValContainerUnInit(PalTagValContainer* container) {
    exported([&] { delete container; });
}

PalStatus palTagValSetDwordProperty(PalTagValContainer* container, uint16_t tag, uint32_t value) {
    return exportedIf(container, [&] { return palTagValSetDwordProperty(*container, tag, value); });
}

PalStatus palTagValSetBlobDataProperty(PalTagValContainer* container, uint16_t tag, uint32_t, uint16_t length,
                                       const void* data) {
    return exportedIf(container && (data || length == 0),
                      [&] { return palTagValSetBlobDataProperty(*container, tag, viewOf(data, length)); });
}

PalStatus palTagValGetDwordProperty(const PalTagValContainer* container, uint16_t tag, uint32_t* value) {
    return exportedIf(container && value, [&] {
        PAL_TRY_ASSIGN(*value, palTagValGetDwordProperty(*container, tag));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus palTagValGetByteDataPropertyByRef(const PalTagValContainer* container, uint16_t tag, uint16_t* length,
                                            const uint8_t** data) {
    return exportedIf(container && length && data, [&] {
        PAL_TRY_ASSIGN(const ByteView entry, palTagValGetByteDataPropertyByRef(*container, tag));
        *length = static_cast<uint16_t>(entry.size());
        *data = entry.data();
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus palTagValGetBlobDataProperty(const PalTagValContainer* container, uint16_t tag, uint32_t, uint16_t* length,
                                       void* destination) {
    return exportedIf(container && length, [&] {
        PAL_TRY_ASSIGN(const ByteView entry, palTagValGetByteDataPropertyByRef(*container, tag));
        return sizeOrCopy(entry, *length, destination, PAL_STATUS_INVALID_PARAMETER);
    });
}

PalStatus palTagValSetBlobAsContainerDataByRef(PalTagValContainer* container, uint32_t size, const void* blob) {
    return exportedIf(container && blob,
                      [&] { return palTagValSetBlobAsContainerDataByRef(*container, viewOf(blob, size)); });
}

PalStatus palTagValGetContainerDataAsBlob(const PalTagValContainer* container, uint32_t* size, void* destination) {
    return exportedIf(container && size, [&] {
        return sizeOrCopy(palTagValGetContainerDataAsBlob(*container), *size, destination, PAL_STATUS_SIZE_MISMATCH);
    });
}
