/*
 * Kestrune fingerprint library: the database.
 *
 * A database holds application storages; an application storage holds users and storage objects; a user holds
 * templates. Users, templates and storage objects carry data items, each under a tag other than 0.
 *
 * Storing. Items are read when their object is opened and written when it is closed: the close is the call that
 * stores, so check its result. Once it has returned 0 the data survives a crash or a power cut, and a cut at any other
 * moment leaves each object wholly old or wholly new. A new user's templates are found only once the user is closed.
 *
 * Handles. Each is released by the close call of its kind, also after a delete and also when the close reports a
 * failure to write. Closing an object first closes all that was opened from it; destroying a client closes its
 * databases.
 *
 * Threads. Any thread may call these functions. They block, for up to 65 seconds (65 minutes to erase or format). After
 * PAL_STATUS_TIMEOUT the operation may still be carried out, but none of the caller's memory is touched.
 *
 * In a sensor. Such a database needs the thread that runs the callbacks, so a call on it from a callback times out, and
 * it cannot be written while the sensor captures. When the sensor has come back after an unplug, opening its locator
 * again also revives the handles that are still open.
 *
 * Statuses of every call on a handle:
 *   DSS_STATUS_UNKNOWN_DATABASE, _USER, _TEMPLATE, or PAL_STATUS_INVALID_HANDLE for the other kinds: a stale handle;
 *   DSS_STATUS_NO_VOLUME: the volume was formatted by its locator or lost; only ksrDatabaseClose still works;
 *   PAL_STATUS_SENSOR_NOT_FOUND: the sensor that holds the database is unplugged; the close calls still work;
 *   PAL_STATUS_NOT_INITIALIZED: the place for a new handle or a count is NULL;
 *   FSS_STATUS_VOLUME_FULL: no room, or 199 entries in one database, application storage or user.
 */
#ifndef KSR_DATABASE_H
#define KSR_DATABASE_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/**
 * Opens the database at "file://<path>" or "sensor://<device name>". A missing file is created, 4 MB long, for its
 * owner and the administrators alone. Within one process a locator may be open many times; case is ignored.
 *
 * @return 0; KSR_STATUS_UNKNOWN_CLIENT; PAL_STATUS_INVALID_PARAMETER for a NULL locator, one under 4 characters, or a
 *         wide one over 259; PAL_STATUS_BAD_LOCATOR; DSS_STATUS_NO_VOLUME for another scheme; PAL_STATUS_OPEN_FAILED,
 *         also for a file that is open in another process or by another name; PAL_STATUS_READ_FAILED for a short file
 *         and FSS_STATUS_BAD_HEADER or FSS_STATUS_BAD_VERSION for a foreign one, which are left as they are;
 *         FSS_STATUS_BAD_CHECK for a damaged one.
 */
PalStatus KSR_CALL ksrDatabaseOpenA(KsrHandle client, const char* locator, KsrHandle* database);
PalStatus KSR_CALL ksrDatabaseOpenW(KsrHandle client, const KsrWideChar* locator, KsrHandle* database);
PalStatus KSR_CALL ksrDatabaseClose(KsrHandle database);

/** Empties an open database, which stays usable. Its open users, templates and storage objects count as deleted. */
PalStatus KSR_CALL ksrDatabaseEraseDatabase(KsrHandle client, KsrHandle database);

/**
 * Makes an empty database at a locator, whatever is there. Text without a scheme is a sensor's name. A database that is
 * open on the locator must be closed and opened again. Locators are refused as by ksrDatabaseOpenA.
 */
PalStatus KSR_CALL ksrDatabaseFormatDatabaseA(KsrHandle client, const char* locator);
PalStatus KSR_CALL ksrDatabaseFormatDatabaseW(KsrHandle client, const KsrWideChar* locator);

/**
 * Copies the image of a sensor's database into the caller's buffer. With a NULL buffer it gives the size in `length`;
 * the second call passes exactly that.
 *
 * @return 0; PAL_STATUS_NOT_SUPPORTED for a host file; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER.
 */
PalStatus KSR_CALL ksrDatabaseBackup(KsrHandle database, uint8_t* buffer, uint32_t* length);

/**
 * Writes such an image back. Open users, templates and storage objects count as deleted.
 *
 * @return 0; PAL_STATUS_NOT_SUPPORTED for a host file; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER for the
 *         wrong length; KSR_STATUS_FOREIGN_BACKUP for an image with the keys of another sensor or owner. These change
 *         nothing. After any other failure the database must be closed, and the restore done again by its locator.
 */
PalStatus KSR_CALL ksrDatabaseRestore(KsrHandle database, const uint8_t* image, uint32_t length);

/**
 * The same by a locator or a sensor's bare name, so also for a database that cannot be opened. One that is open there
 * must be closed and opened again. Locators are refused as by ksrDatabaseOpenA.
 */
PalStatus KSR_CALL ksrDatabaseRestoreExA(KsrHandle client, const char* locator, const uint8_t* image, uint32_t length);
PalStatus KSR_CALL ksrDatabaseRestoreExW(KsrHandle client, const KsrWideChar* locator, const uint8_t* image,
                                         uint32_t length);

/**
 * Opens the application storage of that name, and creates it if there is none. `value` has no effect.
 *
 * @return 0; PAL_STATUS_INVALID_PARAMETER for a name that is NULL, empty, over 12 characters, "sysfile.sys" or holds a
 *         '/'; FSS_STATUS_BAD_NAME for other characters that a file name cannot have; DSS_STATUS_FEATURES_IN_USE when,
 *         ignoring case, both "FEATURES" and an application storage that is open in this process begin with the name.
 *         That comes first, so an empty name gives DSS_STATUS_FEATURES_IN_USE while any application storage is open.
 */
PalStatus KSR_CALL ksrDatabaseCreateAppStorage(KsrHandle database, const char* name, uint32_t value,
                                               KsrHandle* appStorage);
PalStatus KSR_CALL ksrDatabaseCloseAppStorage(KsrHandle appStorage);
/** Deletes it with all its users and storage objects. */
PalStatus KSR_CALL ksrDatabaseDeleteAppStorage(KsrHandle appStorage);

/** Counts the users that can be opened. It leaves the database's walk over the users at its end. */
PalStatus KSR_CALL ksrDatabaseGetUserCount(KsrHandle appStorage, uint32_t* count);

PalStatus KSR_CALL ksrDatabaseCreateUser(KsrHandle appStorage, KsrHandle* user);
/**
 * Walk the users, passing over any that is damaged; DSS_STATUS_NO_MORE_USERS at the end. A database handle has one such
 * walk for all its application storages.
 */
PalStatus KSR_CALL ksrDatabaseOpenFirstUser(KsrHandle appStorage, KsrHandle* user);
PalStatus KSR_CALL ksrDatabaseOpenNextUser(KsrHandle appStorage, KsrHandle* user);
PalStatus KSR_CALL ksrDatabaseCloseUser(KsrHandle user);
/** Deletes the user and its templates at once. Nothing more is stored through any handle of theirs. */
PalStatus KSR_CALL ksrDatabaseDeleteUser(KsrHandle user);

/**
 * Adds a copy of the data as an item. To replace one, delete it first.
 *
 * @return 0; PAL_STATUS_INVALID_PARAMETER for tag 0 or length 0; PAL_STATUS_NULL_ARGUMENT; DSS_STATUS_TAG_EXISTS.
 */
PalStatus KSR_CALL ksrDatabaseSetUserData(KsrHandle user, uint32_t tag, const uint8_t* data, uint32_t length);
/**
 * Gives a copy of an item, which the caller releases with ksrBufferFree.
 *
 * @return 0; PAL_STATUS_INVALID_PARAMETER for tag 0; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_TAG_NOT_FOUND.
 */
PalStatus KSR_CALL ksrDatabaseGetUserData(KsrHandle user, uint32_t tag, uint8_t** data, uint32_t* length);
/** @return 0; PAL_STATUS_TAG_NOT_FOUND; PAL_STATUS_NULL_ARGUMENT when there is no item at all. */
PalStatus KSR_CALL ksrDatabaseDeleteUserData(KsrHandle user, uint32_t tag);

PalStatus KSR_CALL ksrDatabaseCreateTemplate(KsrHandle user, KsrHandle* stored);
/**
 * Walk a user's templates; DSS_STATUS_NO_MORE_ITEMS at the end. A walk lasts until its user is closed, and a volume
 * allows 20 walks of all kinds at a time: FSS_STATUS_TOO_MANY_OPEN.
 */
PalStatus KSR_CALL ksrDatabaseOpenFirstTemplate(KsrHandle user, KsrHandle* stored);
PalStatus KSR_CALL ksrDatabaseOpenNextTemplate(KsrHandle user, KsrHandle* stored);
PalStatus KSR_CALL ksrDatabaseCloseTemplate(KsrHandle stored);
/** DSS_STATUS_NO_MORE_ITEMS when it is already deleted. */
PalStatus KSR_CALL ksrDatabaseDeleteTemplate(KsrHandle stored);

/** As ksrDatabaseSetUserData. */
PalStatus KSR_CALL ksrDatabaseSetTemplateData(KsrHandle stored, uint32_t tag, const uint8_t* data, uint32_t length);
/**
 * As ksrDatabaseGetUserData, but data that was set with a length of 1023 comes back as 1024 bytes, behind a byte 1.
 * DSS_STATUS_BAD_DATA for a template that a workflow stored, which is packed.
 */
PalStatus KSR_CALL ksrDatabaseGetTemplateData(KsrHandle stored, uint32_t tag, uint8_t** data, uint32_t* length);

PalStatus KSR_CALL ksrDatabaseCreateStorage(KsrHandle appStorage, KsrHandle* storage);
/**
 * Walk the storage objects; DSS_STATUS_NO_MORE_STORAGES at the end. A database handle has one such walk, which starts
 * again whenever a storage object is written.
 */
PalStatus KSR_CALL ksrDatabaseOpenFirstStorage(KsrHandle appStorage, KsrHandle* storage);
PalStatus KSR_CALL ksrDatabaseOpenNextStorage(KsrHandle appStorage, KsrHandle* storage);
PalStatus KSR_CALL ksrDatabaseCloseStorage(KsrHandle storage);

/** As the calls for a user's data. */
PalStatus KSR_CALL ksrDatabaseSetStorageData(KsrHandle storage, uint32_t tag, const uint8_t* data, uint32_t length);
PalStatus KSR_CALL ksrDatabaseGetStorageData(KsrHandle storage, uint32_t tag, uint8_t** data, uint32_t* length);
PalStatus KSR_CALL ksrDatabaseDeleteStorageData(KsrHandle storage, uint32_t tag);

KSR_END_DECLS

#endif
