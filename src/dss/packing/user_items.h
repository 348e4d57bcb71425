// The data items that the workflows keep with a user and with a template. These block, as in dss/database.h.
#pragma once

#include "dss/database.h"
#include "pal/crypto/hash.h"

namespace ksr {

inline constexpr uint32_t kUserIdItem = 1;        // the application's name for the user
inline constexpr uint32_t kSealedRecordItem = 5;  // the payload of all the user's templates, in secure-data mode
inline constexpr uint32_t kAuthDigestItem = 6;    // SHA-256 of the authentication data

inline constexpr uint32_t kTemplateItem = 1;

inline Result<SecretBytes> sha256Of(ByteView data) { return palCryptoDigest(data, PAL_CRYPTO_SHA256); }

inline Result<SecretBytes> ksrUserGetId(DssUser& user) { return ksrDatabaseGetData(user, kUserIdItem); }

// KSR_STATUS_NOT_AUTHORIZED unless the user was created with the authentication data of that digest.
inline PalStatus ksrUserCheckAuthDigest(DssUser& user, ByteView digest) {
    const Result<SecretBytes> kept = ksrDatabaseGetData(user, kAuthDigestItem);
    return kept.ok() && sameSecret(*kept, digest) ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_NOT_AUTHORIZED);
}

inline Result<SecretBytes> ksrUserSealedRecordRead(DssUser& user) {
    return ksrDatabaseGetData(user, kSealedRecordItem);
}

// A user keeps the first record that it is given. An empty one is none.
inline PalStatus ksrUserSealedRecordStore(DssUser& user, ByteView record) {
    const PalStatus status = record.empty() ? PAL_STATUS_SUCCESS : ksrDatabaseSetData(user, kSealedRecordItem, record);
    return status == DSS_STATUS_TAG_EXISTS ? PAL_STATUS_SUCCESS : status;
}

}  // namespace ksr
