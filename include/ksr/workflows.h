/*
 * Kestrune fingerprint library: enrolling, verifying and identifying people. docs/workflows.md is the guide.
 *
 * A user is a run of bytes of the application's choice, kept in an application storage. Each template of a user has a
 * finger number and a payload: entries of the application's own, one of which comes back when that finger matches.
 *
 * Threads. Every function blocks, so none may be called from an event callback. Progress callbacks run on the calling
 * thread, inside the call. A sensor runs one of the workflows that take swipes (ksrExEnrollUser, ksrExVerifyUser and
 * ksrExIdentifyUser) at a time: another on the same sensor, from a progress callback or from another thread, is refused
 * with PAL_STATUS_ALREADY_QUEUED. Of the other calls the caller gives a sensor, and a database handle, one at a time;
 * only ksrCancelExOperation may come from another thread meanwhile.
 *
 * Statuses of every call: the sensor's check (ksr/sensor.h); PAL_STATUS_NULL_ARGUMENT for a pointer or another handle
 * that is missing; and whatever the database, the matcher or the sensor answer.
 *
 * Secure-data mode. Most sensors protect templates, and keep each user's payload sealed under a key of that user. The
 * library holds the key for ten minutes after an enrolment or a match, and adds a further finger only then, with the
 * same payload or none: KSR_STATUS_NOT_AUTHORIZED otherwise. Templates of engine M3 are stored unprotected.
 */
#ifndef KSR_WORKFLOWS_H
#define KSR_WORKFLOWS_H

#include "ksr/events.h"

KSR_BEGIN_DECLS

/** The finger number that stands for all of a user's fingers. Of any finger number the low byte is kept. */
#define KSR_FINGER_ALL 11u
/** In KsrExProgress. */
#define KSR_EX_SWIPE_REJECTED 17u
/** The mode of ksrExGetAuthToken that answers a challenge. */
#define KSR_AUTH_TOKEN_CHALLENGE 3u

typedef struct KsrExPayloadEntry {
    uint32_t key;
    uint32_t length;
    const uint8_t* data;
} KsrExPayloadEntry;

typedef struct KsrExProgress {
    int32_t quality;        /**< The quality flags of the last swipe. */
    uint32_t rejected;      /**< KSR_EX_SWIPE_REJECTED, or 0. */
    uint32_t captures;      /**< The swipes so far. */
    uint32_t rejectedInRow; /**< The unusable swipes since the last usable one. */
    uint32_t percent;
} KsrExProgress;

typedef struct KsrExMatchRecord {
    uint32_t finger;
    KsrBuffer userId;
    uint32_t payloadKey;
    KsrBuffer payload; /**< The data of the entry under that key. */
} KsrExMatchRecord;

typedef struct KsrExMatchList {
    uint32_t count; /**< 1 after a match. */
    KsrExMatchRecord* records;
} KsrExMatchList;

/** What a progress callback hears. The DONE events carry the outcome as their status, and data only on success. */
typedef enum KsrExEventId {
    KSR_EX_EVENT_MATCH_SWIPE = 8, /**< Ask for the swipe to verify or identify. */
    KSR_EX_EVENT_ENROLL_DONE = 13,
    KSR_EX_EVENT_VERIFY_DONE = 14,   /**< Points to a KsrExMatchRecord. */
    KSR_EX_EVENT_IDENTIFY_DONE = 15, /**< Points to a KsrExMatchList. */
    KSR_EX_EVENT_ENROLL_SWIPE = 16,  /**< Ask for the next swipe of an enrolment. */
    KSR_EX_EVENT_IMAGE = 17, /**< Points to the handle of a copy of the image, if KSR_PARAM_PROGRESS_IMAGES is 1. */
    KSR_EX_EVENT_ENROLL_PROGRESS = 32 /**< Points to a KsrExProgress. Its status is always 17, which is no failure. */
} KsrExEventId;

/** `status` repeats the event's. The event, and all that it leads to, is the library's and goes when this returns. */
typedef void(KSR_CALL* KsrExProgressCallback)(PalStatus status, void* context, const KsrEvent* event);

/*
 * The three calls that take swipes wait for each without limit, with a matcher of the given KsrMatcherType. Meanwhile
 * the client's own callbacks hear nothing, and a sensor that is back within 1.5 s of being pulled carries on. They can
 * end with KSR_STATUS_WORKFLOW_CANCELLED and KSR_STATUS_SENSOR_LOST.
 */

/**
 * Takes swipes until there is a template, and stores it for the user, who is created if need be. With a count of 0 a
 * new user gets 64 random bytes under key 0, and a known user's finger no payload; `entries` must still not be NULL.
 *
 * @return 0; KSR_STATUS_ALREADY_ENROLLED when the finger matches any user, or this one has that finger number;
 *         KSR_STATUS_TOO_MANY_POOR_SWIPES; KSR_STATUS_ENROLL_FAILED when the swipes do not agree or run out;
 *         PAL_STATUS_INVALID_PARAMETER for an empty user id; KSR_STATUS_NOT_PACKED.
 */
PalStatus KSR_CALL ksrExEnrollUser(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage,
                                   const KsrBuffer* userId, uint32_t entryCount, const KsrExPayloadEntry* entries,
                                   uint32_t finger, KsrExProgressCallback callback, void* context);

/**
 * Takes a swipe and compares it with one user's fingers. Only 0 means that it is that user.
 *
 * @return 0; KSR_STATUS_NOT_VERIFIED, also for an unknown user, where the callback sees KSR_STATUS_NO_MATCH;
 *         KSR_STATUS_POOR_SWIPE; KSR_STATUS_NO_SUCH_PAYLOAD.
 */
PalStatus KSR_CALL ksrExVerifyUser(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage,
                                   const KsrBuffer* userId, uint32_t payloadKey, KsrExProgressCallback callback,
                                   void* context);

/** The same against all users, the last to match first, until one matches; else KSR_STATUS_NOT_IDENTIFIED. */
PalStatus KSR_CALL ksrExIdentifyUser(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage, uint32_t payloadKey,
                                     KsrExProgressCallback callback, void* context);

/** Makes the sensor's running workflow end at its present or next swipe. A progress callback may call it. */
PalStatus KSR_CALL ksrCancelExOperation(KsrHandle sensor);

/**
 * Identifies an image that the caller has. The caller releases the user id, the payload and `matches->records` with
 * ksrBufferFree; after a failure the list is empty.
 *
 * A match of a protected template counts only for the image of the sensor's last capture, not for a copy of it, an
 * older swipe or a picture from elsewhere: for those it is KSR_STATUS_NOT_AUTHORIZED.
 *
 * @return 0; KSR_STATUS_NO_MATCH; KSR_STATUS_NO_SUCH_PAYLOAD; KSR_STATUS_NOT_AUTHORIZED.
 */
PalStatus KSR_CALL ksrExIdentifyImage(KsrHandle sensor, uint32_t matcherType, KsrHandle appStorage, KsrHandle image,
                                      uint32_t payloadKey, KsrExMatchList* matches);

/**
 * Stores a finished template under its own finger number, as ksrExEnrollUser does, but without looking whether it
 * matches anyone. `entries` may be NULL.
 */
PalStatus KSR_CALL ksrExEnrollTemplate(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                       uint32_t entryCount, const KsrExPayloadEntry* entries, KsrHandle templateHandle);

/**
 * The same with authentication data in place of entries. In secure-data mode its first 32 bytes are the user's key
 * (PAL_STATUS_INVALID_PARAMETER for fewer), and showing it again adds a finger without a match.
 */
PalStatus KSR_CALL ksrExEnrollTemplateAlt(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                          const KsrBuffer* authData, KsrHandle templateHandle);

/**
 * Packs a template for a user into an enrolment blob, which the caller releases with ksrBufferFree. It needs 4 MB in
 * the temporary folder for a moment: PAL_STATUS_OPEN_FAILED.
 *
 * Without entries the payload is one random 64-byte entry under key 0. ksrExEnrollTemplateBind takes NULL `entries`
 * only with an `entryCount` of 0 (PAL_STATUS_NULL_ARGUMENT); ksrExEnrollTemplateBindAlt, which has authentication
 * data, takes NULL whatever the count, and reads no count then.
 */
PalStatus KSR_CALL ksrExEnrollTemplateBind(KsrHandle sensor, const KsrBuffer* userId, uint32_t entryCount,
                                           const KsrExPayloadEntry* entries, KsrHandle templateHandle, KsrBuffer* blob);
PalStatus KSR_CALL ksrExEnrollTemplateBindAlt(KsrHandle sensor, const KsrBuffer* userId, const KsrBuffer* authData,
                                              uint32_t entryCount, const KsrExPayloadEntry* entries,
                                              KsrHandle templateHandle, KsrBuffer* blob);

/**
 * Stores such a blob, or else an engine's template bytes with an empty entry under key 0. `finger` is that of the
 * template bytes: a blob keeps the finger that it was bound with.
 *
 * @return 0; KSR_STATUS_ALREADY_ENROLLED; PAL_STATUS_INVALID_PARAMETER for a blob whose lengths do not add up, or with
 *         other authentication data than the user's; KSR_STATUS_NOT_AUTHORIZED when the user has none;
 *         KSR_STATUS_BAD_PACKED_TEMPLATE.
 */
PalStatus KSR_CALL ksrExEnrollTemplateStore(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                            uint32_t finger, uint32_t length, const uint8_t* blob);

/**
 * Gives the ids of the users who have a template. The caller releases each, and the array, with ksrBufferFree.
 *
 * The list comes from the application storage alone: `sensor` must not be 0, but is not otherwise checked or used.
 *
 * @return 0; PAL_STATUS_NULL_ARGUMENT for a sensor of 0, a missing pointer or an application storage that is not one.
 */
PalStatus KSR_CALL ksrExGetEnrolledUserList(KsrHandle sensor, KsrHandle appStorage, KsrBuffer** users, uint32_t* count);

/** Sets `needed` to 0, as no template ever needs an update. KSR_STATUS_NO_SUCH_USER. */
PalStatus KSR_CALL ksrExUserTemplatesUpdateCheck(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                                 uint32_t* needed);

/**
 * Removes one finger, or KSR_FINGER_ALL. The user goes with the last.
 *
 * @return 0; KSR_STATUS_NO_SUCH_USER; KSR_STATUS_NO_SUCH_FINGER.
 */
PalStatus KSR_CALL ksrExRemoveUserFinger(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                         uint32_t finger);

typedef struct KsrExTemplateEntry {
    uint32_t finger;
    uint32_t length;
    uint8_t* data;
} KsrExTemplateEntry;

/**
 * Gives each of a user's templates, without its payload, in a container that is authenticated but NOT enciphered. Any
 * installation with the same export key, a setting apart from the sealing key, accepts it. The caller releases each
 * entry's data, and the array, with ksrBufferFree.
 *
 * @return 0; KSR_STATUS_NO_SUCH_USER; KSR_STATUS_NO_SUCH_FINGER for a user without templates.
 */
PalStatus KSR_CALL ksrExExportUserTemplates(KsrHandle sensor, KsrHandle appStorage, const KsrBuffer* userId,
                                            uint32_t* count, KsrExTemplateEntry** entries);

typedef struct KsrExImportEntry {
    uint32_t finger; /**< Not read: the container has its own. */
    uint32_t length;
    const uint8_t* data;
    uint32_t payloadCount; /**< The first entry's payload goes with every template; the others' are not read. */
    const KsrExPayloadEntry* payload;
} KsrExImportEntry;

/**
 * Stores exported templates as ksrExEnrollTemplate does, passing over the fingers that the user has. When storing one
 * fails, those before it stay.
 *
 * @return 0; KSR_STATUS_BAD_EXPORT, and nothing is stored; PAL_STATUS_INVALID_PARAMETER for no user id or no entries.
 */
PalStatus KSR_CALL ksrExImportUser(KsrHandle sensor, KsrHandle appStorage, uint32_t userIdLength, const uint8_t* userId,
                                   uint32_t count, const KsrExImportEntry* entries);
/** The same with authentication data in place of a payload. `nonZero` is only checked. */
PalStatus KSR_CALL ksrExImportUserAlt(KsrHandle sensor, KsrHandle appStorage, uint32_t userIdLength,
                                      const uint8_t* userId, uint32_t count, const KsrExImportEntry* entries,
                                      const KsrBuffer* authData, uint32_t nonZero);

/**
 * Seals a secret under the key of the user who was enrolled or verified last. `entry` is the payload entry that the
 * match gave, or the only one of the enrolment. The caller releases `enrolled` with ksrBufferFree.
 *
 * @return 0; PAL_STATUS_NOT_SUPPORTED outside secure-data mode; KSR_STATUS_NOT_AUTHORIZED.
 */
PalStatus KSR_CALL ksrExEnrollAuthData(KsrHandle sensor, const KsrBuffer* userId, const KsrExPayloadEntry* entry,
                                       uint32_t kind, const KsrBuffer* authData, KsrBuffer* enrolled);
/** The same for a caller that knows the user's 32-byte key. */
PalStatus KSR_CALL ksrExEnrollAuthDataAlt(KsrHandle sensor, const KsrBuffer* userId, const KsrBuffer* key,
                                          uint32_t kind, const KsrBuffer* authData, KsrBuffer* enrolled);

/**
 * After a match of the user, has the sensor open such a secret; in mode KSR_AUTH_TOKEN_CHALLENGE, answer a challenge of
 * 32 bytes with it. Once the sensor has captured again, it is KSR_STATUS_NOT_AUTHORIZED until the next match. `token`
 * may be NULL; the caller releases it with ksrBufferFree.
 *
 * @return As ksrExEnrollAuthData; PAL_STATUS_INVALID_PARAMETER for a wrong length.
 */
PalStatus KSR_CALL ksrExGetAuthToken(KsrHandle sensor, const KsrBuffer* userId, const KsrExPayloadEntry* entry,
                                     const KsrBuffer* enrolled, uint32_t mode, const KsrBuffer* challenge,
                                     KsrBuffer* token);

/**
 * Packs a template into an open database template, with the payload "No Payload". The last two arguments are not read.
 * PAL_STATUS_NOT_INITIALIZED for a template handle that is none.
 */
PalStatus KSR_CALL ksrDatabaseExSetTemplateData(KsrHandle stored, KsrHandle sensor, KsrHandle templateHandle,
                                                uint32_t unusedLength, const uint8_t* unusedData);

/**
 * Makes a template, the caller's until ksrHandleDestroy, from a database template in any form.
 *
 * @return 0; PAL_STATUS_NOT_INITIALIZED when `templateHandle` is NULL; KSR_STATUS_BAD_PACKED_TEMPLATE.
 */
PalStatus KSR_CALL ksrDatabaseExGetTemplateData(KsrHandle stored, KsrHandle sensor, KsrHandle* templateHandle);

KSR_END_DECLS

#endif
