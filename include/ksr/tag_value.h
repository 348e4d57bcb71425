/* Kestrune fingerprint library: tag-value containers, in which applications and the library exchange sets of values.
 *
 * A container is an ordered list of byte strings, each under a tag of at most 0xFFEF. Several entries may have the same
 * tag, and a look-up finds the first. Serialised, each entry is a 16-bit tag, a 16-bit length and the data; the entries
 * follow each other without padding, and numbers are little-endian.
 *
 * A container belongs to one thread at a time, and needs no running library. A null pointer or a reserved tag gives
 * PAL_STATUS_INVALID_PARAMETER, a missing tag PAL_STATUS_TAG_NOT_FOUND, and a lack of memory PAL_STATUS_FAILED.
 */
#ifndef KSR_TAG_VALUE_H
#define KSR_TAG_VALUE_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

typedef struct PalTagValContainer PalTagValContainer;

/** Makes an empty container, which the caller releases with palTagValContainerUnInit. */
PalStatus KSR_CALL palTagValContainerInit(PalTagValContainer** container);

/** Frees a container and the copies in it. Null is ignored. */
void KSR_CALL palTagValContainerUnInit(PalTagValContainer* container);

/** Appends an entry of 4 bytes. */
PalStatus KSR_CALL palTagValSetDwordProperty(PalTagValContainer* container, uint16_t tag, uint32_t value);

/** Appends a copy of `length` bytes. `elementType` is the size of their elements (1, 2 or 4), and changes nothing. */
PalStatus KSR_CALL palTagValSetBlobDataProperty(PalTagValContainer* container, uint16_t tag, uint32_t elementType,
                                                uint16_t length, const void* data);

/** Reads an entry of up to 4 bytes, extended with zeros. PAL_STATUS_INVALID_PARAMETER for a longer one. */
PalStatus KSR_CALL palTagValGetDwordProperty(const PalTagValContainer* container, uint16_t tag, uint32_t* value);

/** Gives an entry's data without copying it. The pointer is null for an empty entry, and valid while the entry lives.
 */
PalStatus KSR_CALL palTagValGetByteDataPropertyByRef(const PalTagValContainer* container, uint16_t tag,
                                                     uint16_t* length, const uint8_t** data);

/**
 * With `*length` 0, only sets it to the entry's length. Otherwise copies the entry, whose length it must equal
 * (PAL_STATUS_INVALID_PARAMETER).
 */
PalStatus KSR_CALL palTagValGetBlobDataProperty(const PalTagValContainer* container, uint16_t tag, uint32_t elementType,
                                                uint16_t* length, void* destination);

/**
 * Appends the entries of a serialised container. They point into `blob`, which must outlive the container.
 *
 * Returns PAL_STATUS_FAILED for a size of 0, and PAL_STATUS_INVALID_PARAMETER for an entry that is cut off; the entries
 * before it stay.
 */
PalStatus KSR_CALL palTagValSetBlobAsContainerDataByRef(PalTagValContainer* container, uint32_t size, const void* blob);

/**
 * With `*size` 0, only sets it to the serialised size. Otherwise serialises the container, whose size it must equal
 * (PAL_STATUS_SIZE_MISMATCH).
 */
PalStatus KSR_CALL palTagValGetContainerDataAsBlob(const PalTagValContainer* container, uint32_t* size,
                                                   void* destination);

KSR_END_DECLS

#endif
