#include "dss/items.h"

#include "pal/crypto/checksum.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"

namespace ksr {
namespace {

enum class RecordTag : uint32_t { UserId = 3, ItemTag = 5, ItemBody = 6 };

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kRecordHeadSize = 2 * kWordSize;
constexpr uint32_t kItemHeadSize = 2 * kRecordHeadSize + kWordSize;
constexpr size_t kPadCountSize = 1;

struct RecordHead {
    RecordTag tag;
    uint32_t length;
};

// From 1 to a whole block.
size_t padCountFor(size_t dataSize, const DatabaseKeyRecord& key) {
    return key.blockSize - (dataSize + kWordSize) % key.blockSize;
}

// An enciphered body is the pad count, the initialisation vector and the cipher text.
PalStatus dssRecordCipher(ByteSpan body, const DatabaseKeyRecord& key, decltype(palCryptoEncrypt) cipher) {
    Bytes iv = copyOf(slice(body, kPadCountSize, key.blockSize));
    return cipher(body.subspan(kPadCountSize + iv.size()), key.key, iv, PalCryptoAlgorithm{key.algorithm});
}

Result<SecretBytes> dssRecordMake(ByteView data, const DssKey& key) {
    SecretWriter writer;
    if (!key) return writer.bytes(data).u32(palCryptoCrc32(data)).take();

    const auto padCount = static_cast<uint8_t>(padCountFor(data.size(), *key));
    Bytes iv(key->blockSize);
    PAL_TRY(palCryptoRng(iv));
    writer.u8(padCount).bytes(iv).bytes(data).u32(palCryptoCrc32(data)).fill(padCount, padCount);
    PAL_TRY(dssRecordCipher(writer.written(), *key, palCryptoEncrypt));
    return writer.take();
}

// The data in front of its check value.
Result<SecretBytes> dssRecordCheck(ByteView checked) {
    if (checked.size() < kWordSize) return palFail(DSS_STATUS_BAD_DATA);
    const ByteView data = checked.first(checked.size() - kWordSize);
    if (loadU32(checked, data.size()) != palCryptoCrc32(data)) return palFail(DSS_STATUS_BAD_DATA);
    return secretCopyOf(data);
}

Result<SecretBytes> recordData(ByteView body, const DssKey& key) {
    if (!key) return dssRecordCheck(body);
    const size_t clearSize = kPadCountSize + key->blockSize;
    if (body.size() <= clearSize || body.front() > body.size() - clearSize) return palFail(DSS_STATUS_BAD_DATA);
    SecretBytes plain = secretCopyOf(body);
    PAL_TRY(dssRecordCipher(plain, *key, palCryptoDecrypt));
    return dssRecordCheck(slice(plain, clearSize, body.size() - clearSize - body.front()));
}

PalStatus writeRecord(FssOpenFile& file, RecordTag tag, ByteView value) {
    PAL_TRY(
        fssWrite(file, ByteWriter().u32(static_cast<uint32_t>(tag)).u32(static_cast<uint32_t>(value.size())).take()));
    return fssWrite(file, value);
}

Result<RecordHead> readHead(FssOpenFile& file) {
    PAL_TRY_ASSIGN(const ByteView head, fssRead(file, kRecordHeadSize));
    return RecordHead{RecordTag{loadU32(head, 0)}, loadU32(head, kWordSize)};
}

Result<SecretBytes> readBody(FssOpenFile& file, const DssKey& key) {
    PAL_TRY_ASSIGN(const RecordHead head, readHead(file));
    if (head.tag != RecordTag::ItemBody) return palFail(DSS_STATUS_BAD_RECORD);
    PAL_TRY_ASSIGN(const ByteView body, fssRead(file, head.length));
    return recordData(body, key);
}

}  // namespace

uint64_t dssItemsSize(const DssItems& items, const DssKey& key) {
    uint64_t size = 0;
    for (const DssDataItem& item : items) {
        size += kItemHeadSize + item.data.size() + kWordSize;
        if (key) size += kPadCountSize + key->blockSize + padCountFor(item.data.size(), *key);
    }
    return size;
}

PalStatus dssUserIdWrite(FssOpenFile& file, uint32_t userId) {
    return writeRecord(file, RecordTag::UserId, ByteWriter().u32(userId).take());
}

PalStatus dssItemsWrite(FssOpenFile& file, const DssItems& items, const DssKey& key) {
    for (const DssDataItem& item : items) {
        PAL_TRY_ASSIGN(const SecretBytes body, dssRecordMake(item.data, key));
        PAL_TRY(writeRecord(file, RecordTag::ItemTag, ByteWriter().u32(item.tag).take()));
        PAL_TRY(writeRecord(file, RecordTag::ItemBody, body));
    }
    return PAL_STATUS_SUCCESS;
}

Result<DssItems> dssItemsRead(FssOpenFile& file, const DssKey& key) {
    DssItems items;
    while (!fssEndOfFile(file)) {
        const Result<RecordHead> head = readHead(file);
        if (head.status() == FSS_STATUS_SHORT_READ) break;
        PAL_TRY(head);
        const bool isWord = head->tag == RecordTag::UserId || head->tag == RecordTag::ItemTag;
        if (!isWord || head->length != kWordSize) return palFail(DSS_STATUS_BAD_RECORD);
        PAL_TRY_ASSIGN(const ByteView word, fssRead(file, kWordSize));
        if (head->tag == RecordTag::UserId) continue;  // the name of the user's directory holds
        PAL_TRY_ASSIGN(SecretBytes data, readBody(file, key));
        items.push_front({loadU32(word, 0), std::move(data)});
    }
    return items;
}

Result<Bytes> dssKeyDigest(const DatabaseKeyRecord& key) {
    PAL_TRY_ASSIGN(const SecretBytes digest, palCryptoDigest(key.key, PAL_CRYPTO_SHA1));
    return copyOf(digest);
}

}  // namespace ksr
