/* Kestrune fingerprint library: turning images into templates, and matching images against them.
 *
 * The ksrMatcher functions may be called from any thread. They block while the service thread does the work, for up to
 * 10 s unless more is said, so from inside a callback they can only end with PAL_STATUS_TIMEOUT. Work that timed out
 * may still be done, but it writes nothing to the caller's memory, and its handles may be destroyed at once.
 *
 * Each that takes a matcher answers KSR_STATUS_UNKNOWN_MATCHER for a handle that is none and KSR_STATUS_CLOSING for one
 * that is being closed. Each that takes an image answers PAL_STATUS_INVALID_HANDLE for a handle that is none. */
#ifndef KSR_MATCHER_H
#define KSR_MATCHER_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/**
 * The engines. A template can be matched only by the engine that made it.
 *
 * They read ksrMatcherSetAccuracy in opposite senses: a higher level is stricter on M3, but more lenient on M1. Each
 * matcher compares at the accuracy of its own client, whatever other clients have set.
 */
enum KsrMatcherType {
    KSR_MATCHER_DEFAULT = 0, /**< Stands for type 2, an engine that this library does not have: it is refused. */
    KSR_MATCHER_M1 = 1,
    KSR_MATCHER_M3 = 4
};

/** On engine M1 the first match wins in either mode. */
enum KsrSearchMode { KSR_SEARCH_BEST_MATCH = 1, KSR_SEARCH_FIRST_MATCH = 2 };

/**
 * Opens a matcher of a KsrMatcherType, at the client's accuracy. It lives until ksrMatcherClose or the client's end.
 *
 * @return 0; the client's statuses; PAL_STATUS_NOT_INITIALIZED when `matcher` is NULL; PAL_STATUS_NOT_SUPPORTED for
 *         types 0 and 2; PAL_STATUS_INVALID_PARAMETER for a type that is none.
 */
PalStatus KSR_CALL ksrMatcherOpen(KsrHandle client, uint32_t type, KsrHandle* matcher);

/** Closes a matcher and drops its unfinished enrolment. The templates and results that it made stay. */
PalStatus KSR_CALL ksrMatcherClose(KsrHandle matcher);

/**
 * Sets `verdict` to 0 when the engine can take the image and to 1 when not. M1 refuses only a side below 16 or above
 * 2048 pixels, and M3 nothing: this is no measure of how good a print is.
 *
 * @return 0; PAL_STATUS_NULL_ARGUMENT.
 */
PalStatus KSR_CALL ksrMatcherCheckImageQuality(KsrHandle matcher, KsrHandle image, uint32_t* verdict);

/**
 * Adds an image to an enrolment. Start with `*templateHandle` 0, and offer images of one finger until `*statusWord` is
 * KSR_STATUS_TEMPLATE_COMPLETE instead of KSR_STATUS_MORE_IMAGES_NEEDED. M1 needs three, and passes over one of fewer
 * than 200 rows.
 *
 * A handle that appears in `*templateHandle` is the caller's to destroy, even if the enrolment is given up: M1 makes it
 * with the last image, M3 with the first of 150 rows or more, also when it rejects that one. One that was there before
 * stays the caller's too. KSR_STATUS_ENROLL_FAILED leaves it alone. M3 counts every image that it has looked at,
 * rejected ones too, and fails the enrolment when eight have not made a template.
 *
 * A matcher holds one unfinished enrolment, and M1 cannot tell a new one from it until its template exists: to give an
 * enrolment up, close the matcher, and open one matcher for each enrolment made at the same time.
 *
 * @return 0; KSR_STATUS_IMAGE_REJECTED, after which the enrolment goes on; KSR_STATUS_ENROLL_FAILED, with the status
 *         word KSR_STATUS_TEMPLATE_FAILED; PAL_STATUS_NULL_ARGUMENT when `statusWord` is NULL;
 *         PAL_STATUS_NOT_INITIALIZED when `templateHandle` is.
 */
PalStatus KSR_CALL ksrMatcherAddImageToTemplate(KsrHandle matcher, KsrHandle image, uint32_t* statusWord,
                                                KsrHandle* templateHandle);

/**
 * Searches `count` templates for the finger in an image, in a KsrSearchMode. Blocks for 10 s more for every 16
 * templates. Success only says that the search was made: ask ksrMatchResultsGetStatus whether it found the finger.
 * `*results` is the caller's until ksrHandleDestroy.
 *
 * A damaged template never matches: M1 passes over it, and M3 ends with KSR_STATUS_COMPARISON_FAILED.
 *
 * @return 0; PAL_STATUS_INVALID_PARAMETER for a count of 0, another mode or a handle that is no template;
 *         PAL_STATUS_NULL_ARGUMENT.
 */
PalStatus KSR_CALL ksrMatcherMatchImageToTemplates(KsrHandle matcher, KsrHandle image, const KsrHandle* templates,
                                                   uint32_t count, uint32_t mode, KsrHandle* results);

/* The readers of a result never block, and give 0 for a handle that is none. */

/** 1 when a template matched, else 0. */
uint32_t KSR_CALL ksrMatchResultsGetStatus(KsrHandle results);

/** The place of the matching template in the list. It means nothing without a match. */
uint32_t KSR_CALL ksrMatchResultsGetIndex(KsrHandle results);

/** The similarity, on the engine's own scale. Without a match, M1 gives the last template's and M3 the best. */
uint32_t KSR_CALL ksrMatchResultsGetScore(KsrHandle results);

/** The matching template's finger. */
uint32_t KSR_CALL ksrMatchResultsGetFinger(KsrHandle results);

/** Always 0: neither engine adapts its templates. */
uint32_t KSR_CALL ksrMatchResultsGetEnrollUpdate(KsrHandle results);

/** The user id that the matching template carries; 0 when none was set on it. */
uint32_t KSR_CALL ksrMatchResultsGetUserID(KsrHandle results);

/**
 * Frees a result, as ksrHandleDestroy does, and nothing else.
 *
 * @return 0; PAL_STATUS_INVALID_HANDLE for a handle that is no result, which it leaves alone.
 */
PalStatus KSR_CALL ksrMatchResultsFree(KsrHandle results);

KSR_END_DECLS

#endif
