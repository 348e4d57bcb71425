// Applications are compiled against the public records, so their layout must never change.
#include "ksr/ksr.h"

namespace {

// For a record that holds a pointer, only the 32-bit product has a fixed size.
template <class Record>
constexpr bool productSizeIs(size_t size) {
    return sizeof(void*) != 4 || sizeof(Record) == size;
}

}  // namespace

static_assert(sizeof(PalStatus) == 4);
static_assert(sizeof(KsrHandle) == 4);
static_assert(sizeof(KsrWideChar) == 2);

static_assert(sizeof(KsrStartupConfig) == 12);
static_assert(sizeof(KsrDeviceInfo) == 48 && offsetof(KsrDeviceInfo, serial) == 14);
static_assert(sizeof(KsrSensorUid) == 20);
static_assert(sizeof(KsrSecurityInfo) == 16);
static_assert(sizeof(KsrLedPattern) == 28);
static_assert(sizeof(KsrLedOverride) == 24);
static_assert(sizeof(KsrExProgress) == 20);

static_assert(productSizeIs<KsrBuffer>(8));
static_assert(productSizeIs<KsrEvent>(16));
static_assert(productSizeIs<KsrOwnerKey>(8));
static_assert(productSizeIs<KsrExPayloadEntry>(12));
static_assert(productSizeIs<KsrExMatchRecord>(24));
static_assert(productSizeIs<KsrExMatchList>(8));
static_assert(productSizeIs<KsrExTemplateEntry>(12));
static_assert(productSizeIs<KsrExImportEntry>(20));
static_assert(productSizeIs<PalSyncObject>(8));
static_assert(productSizeIs<WbfUsbInterfaceFunctions>(16));
