/* Kestrune fingerprint library: templates.
 *
 * A template is what a matcher keeps of a finger. Its handle belongs to the caller until ksrHandleDestroy. These
 * functions never block and may be called from any thread, but not while another call changes the same template. Those
 * that return a number give 0 for a handle that is not a template. */
#ifndef KSR_TEMPLATE_H
#define KSR_TEMPLATE_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/**
 * Makes a template of type 1 from a copy of bytes that ksrTemplateGetData gave, for either engine. The bytes are not
 * looked at here; a matcher checks them whenever it uses them.
 *
 * @return 0; PAL_STATUS_NOT_INITIALIZED when `handle` is NULL; PAL_STATUS_NULL_ARGUMENT when `data` is;
 *         PAL_STATUS_INVALID_PARAMETER for a length of 0.
 */
PalStatus KSR_CALL ksrTemplateCreate(KsrHandle* handle, const uint8_t* data, uint32_t length);

uint32_t KSR_CALL ksrTemplateGetDataSize(KsrHandle handle);

/**
 * Copies the first `length` bytes of the engine's data.
 *
 * @return 0; PAL_STATUS_INVALID_HANDLE; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER for a length of 0 or
 *         one above ksrTemplateGetDataSize.
 */
PalStatus KSR_CALL ksrTemplateGetData(KsrHandle handle, uint8_t* buffer, uint32_t length);

/** 5 for a template that engine M3 enrolled, 1 for every other. */
uint32_t KSR_CALL ksrTemplateGetType(KsrHandle handle);

/** 0 when it is not set. */
uint32_t KSR_CALL ksrTemplateGetUserID(KsrHandle handle);

/** The caller's own number for the finger, which a match reports back; 0 when it is not set. */
uint32_t KSR_CALL ksrTemplateGetFinger(KsrHandle handle);

/** @return 0; PAL_STATUS_INVALID_HANDLE. */
PalStatus KSR_CALL ksrTemplateSetFinger(KsrHandle handle, uint32_t finger);

/** The minutiae and singular points of a template that engine M1 enrolled; 0 when that is not known. */
uint32_t KSR_CALL ksrTemplateGetFeatures(KsrHandle handle);

KSR_END_DECLS

#endif
