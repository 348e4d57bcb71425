// Volume images: a host file or a sensor's flash may hold anything.
//
// The input is the first pages of each of three blocks; the rest of the chip is erased.

#include "dss/fss/page.h"
#include "dss/items.h"
#include "fuzz/fuzzer.h"
#include "pal/crypto/checksum.h"
#include "tests/flash/memory_flash.h"

namespace ksr::fuzz {
namespace {

constexpr uint32_t kChipSize = 0x40000;
constexpr uint32_t kBlockSize = 0x10000;
constexpr uint32_t kBlocks = 3;
constexpr uint32_t kBytesEach = 10 * kFssPageSize;

// The CRC-32 of the data, continued over the head from byte 8: 24 bytes of it, or 4 in a continuation. A directory's
// has no data.
void repairCheckValue(ByteSpan page) {
    constexpr size_t kCheckAt = 4;
    constexpr size_t kCheckedHeadAt = 8;
    constexpr size_t kCheckedHeadSize = 24;
    constexpr size_t kCheckedNextHeadSize = 4;
    constexpr size_t kDataAt = 32;
    constexpr size_t kNextDataAt = 16;

    // Unless the input asks for a wrong one, with a check value that starts with 0.
    if (page[kCheckAt] == 0 || fssIsBlank(page)) return;
    const FssPageKind kind{page[kFssBodyAt]};
    const bool continuation = kind == FssPageKind::FileNext;
    const ByteView data = page.subspan(continuation ? kNextDataAt : kDataAt);
    const ByteView head = page.subspan(kCheckedHeadAt, continuation ? kCheckedNextHeadSize : kCheckedHeadSize);
    storeU32(page, kCheckAt, palCryptoCrc32(head, kind == FssPageKind::Directory ? 0 : palCryptoCrc32(data)));
}

PalStatus writeItems(FssVolume& volume, const std::string& path, const DssItems& items) {
    PAL_TRY_ASSIGN(FssOpenFile file, fssOpenFile(volume, path, FssOpenMode::Write));
    PAL_TRY(dssItemsWrite(file, items, {}));
    return fssFclose(std::move(file));
}

Result<DssItems> readItems(FssVolume& volume, const std::string& path, const DssKey& key = {}) {
    PAL_TRY_ASSIGN(FssOpenFile file, fssOpenFile(volume, path, FssOpenMode::Read));
    return dssItemsRead(file, key);
}

// Reads everything, and removes the files that hold no items.
void walk(FssVolume& volume, const std::string& path) {
    const Result<FssOpenDir> listing = fssOpenDir(volume, path);
    if (!listing.ok()) return;
    for (const FssDirEntry& entry : listing->entries) walk(volume, path + "/" + entry.name);
    palTolerate(readItems(volume, path, DatabaseKeyRecord{PAL_CRYPTO_AES_CBC, 16, SecretBytes(16)}));
    if (path != "/dbroot" && !readItems(volume, path).ok()) palTolerate(fssRemove(volume, path));
}

Bytes inputOf(const test::MemoryFlash& chip) {
    ByteWriter input;
    for (uint32_t block = 0; block < kBlocks; ++block) input.bytes(slice(chip.bytes, block * kBlockSize, kBytesEach));
    return input.take();
}

}  // namespace

std::vector<Bytes> seeds() {
    test::MemoryFlash chip(kChipSize, kBlocks * kBlockSize);
    std::unique_ptr<FssVolume> volume = *fssMount(chip.open());
    fssMkdir(*volume, "/dbroot");
    fssMkdir(*volume, "/dbroot/app");
    for (const size_t size : {10, 500}) writeItems(*volume, "/dbroot/app/0.stg", {{1, SecretBytes(size, 'x')}});
    const Bytes unclosed = inputOf(chip);
    fssVolumeClose(std::move(volume));
    return {unclosed, inputOf(chip)};
}

void run(ByteView input) {
    test::MemoryFlash chip(kChipSize, kBlocks * kBlockSize);
    ByteReader reader(input);
    for (uint32_t block = 0; block < kBlocks; ++block) {
        const ByteSpan pages = mutableSlice(chip.bytes, block * kBlockSize, kBytesEach);
        storeBytes(pages, 0, reader.bytes(std::min(pages.size(), reader.remaining())));
        for (uint32_t at = kFssPageSize; at < kBytesEach; at += kFssPageSize) {
            repairCheckValue(pages.subspan(at, kFssPageSize));
        }
    }

    auto volume = fssMount(chip.open());
    if (!volume.ok()) return;
    walk(**volume, "/dbroot");
    const DssItems items{{1, SecretBytes(300, 'y')}};
    const bool written = writeItems(**volume, "/dbroot/written", items) == PAL_STATUS_SUCCESS;
    palTolerate(fssReserveSpace(**volume, fssFreeSpace(**volume).valueOr(0) + 1));  // makes it collect
    if (written) require(readItems(**volume, "/dbroot/written").valueOr({}).size() == 1);

    require(fssVolumeClose(*std::move(volume)) == PAL_STATUS_SUCCESS);
    if (const auto again = fssMount(chip.open()); again.ok()) walk(**again, "/dbroot");
}

}  // namespace ksr::fuzz
