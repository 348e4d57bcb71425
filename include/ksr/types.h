/* Kestrune fingerprint library: the types that every part of the interface shares. */
#ifndef KSR_TYPES_H
#define KSR_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "ksr/status.h"

#ifdef __cplusplus
#define KSR_BEGIN_DECLS extern "C" {
#define KSR_END_DECLS }
#else
#define KSR_BEGIN_DECLS
#define KSR_END_DECLS
#endif

/* Functions and callbacks are cdecl. A program compiled with another default convention must say so on its callbacks.
 */
#ifdef _WIN32
#define KSR_CALL __cdecl
#define KSR_THREAD_CALL __stdcall
#else
#define KSR_CALL
#define KSR_THREAD_CALL
#endif

/** Names one object of the library. Handles are never reused while the library runs, and 0 is never a handle. */
typedef uint32_t KsrHandle;

/** One unit of wide text: 16 bits on every system. Functions that end in W take and give it. */
#if defined(_WIN32)
typedef wchar_t KsrWideChar;
#elif defined(__cplusplus)
typedef char16_t KsrWideChar;
#else
typedef uint16_t KsrWideChar;
#endif

/** The running library, from ksrStartup to ksrShutdown. */
typedef struct KsrSystem KsrSystem;

/** A run of bytes. When the library allocated `data`, the caller releases it with ksrBufferFree. */
typedef struct KsrBuffer {
    uint32_t length;
    uint8_t* data;
} KsrBuffer;

#endif
