// Damage that no power cut makes: bits of a page that flip on their own. It may cost the file that it hits, and no
// more, and it never goes unreported.
#include "pal/text.h"
#include "tests/flash/memory_flash.h"
#include "tests/flash/volume_model.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

constexpr uint32_t kSmallChip = 256 * 1024;  // four blocks, one of them for the system file
constexpr uint32_t kBlockSize = 64 * 1024;
constexpr uint32_t kEventPageRepaired = 0x8003002C;
constexpr uint32_t kEventPageLost = 0xC003002D;
constexpr uint32_t kGenerationAt = 3;

struct LivePage {
    uint32_t address;
    std::string path;  // of the file or directory that it belongs to; empty for the system file
    bool multiPage;    // of a file that has continuations
};

// Two users of an application storage, each with a short file and one of three pages, closed with a system file.
class Damage : public testing::Test {
protected:
    void SetUp() override {
        auto volume = *fssMount(chip.open());
        for (const std::string user : {"/dbroot/s/1", "/dbroot/s/2"}) {
            content[user + "/0.dat"] = Bytes(40, user.back());
            content[user + "/0.tpl"] = Bytes(600, static_cast<uint8_t>(user.back() + 1));
        }
        for (const std::string directory : {"/dbroot", "/dbroot/s", "/dbroot/s/1", "/dbroot/s/2"}) {
            content[directory];
            ASSERT_OK(fssMkdir(*volume, directory));
        }
        for (const auto& [path, bytes] : content) {
            if (bytes) {
                ASSERT_OK(writeFile(*volume, path, *bytes));
            }
        }
        ASSERT_OK(fssVolumeClose(std::move(volume)));
        clean = chip.bytes;
        pages = livePages();
    }

    std::vector<LivePage> livePages() {
        auto volume = *fssMount(chip.open());
        std::vector<LivePage> found;
        for (const FssTreeNode* node : volume->tree.preOrder()) {
            std::string path;
            for (const FssTreeNode* at = node; at->kind != FssPageKind::SystemFile;) {
                path = "/" + at->name + path;
                if (at->parent == at->id) break;
                at = volume->tree.find(at->parent);
            }
            for (const uint32_t address : node->pages) found.push_back({address, path, node->pages.size() > 1});
        }
        return found;
    }

    // The paths whose content differs from what was written, with the status of reading them.
    std::map<std::string, PalStatus> losses(FssVolume& volume) {
        std::map<std::string, PalStatus> lost;
        for (const auto& [path, bytes] : content) {
            if (!bytes) {
                if (const PalStatus status = fssOpenDir(volume, path).status()) lost[path] = status;
                continue;
            }
            const Result<Bytes> read = readFile(volume, path);
            if (!read.ok() || *read != *bytes) lost[path] = read.ok() ? PAL_STATUS_FAILED : read.status();
        }
        return lost;
    }

    // Mounts the damaged chip, from its system file, which does not see the damage yet; makes a write that is
    // acknowledged; then cuts the power. Gives the volume as the next mount finds it, null when it is refused.
    std::unique_ptr<FssVolume> writeAndCut(const std::string& trial) {
        Result<std::unique_ptr<FssVolume>> volume = fssMount(chip.open());
        EXPECT_OK(volume) << trial;
        if (!volume.ok()) return nullptr;
        const PalStatus written = writeFile(**volume, "/dbroot/s/later", Bytes(300, 7));
        EXPECT_OK(written) << trial;
        if (written != PAL_STATUS_SUCCESS) return nullptr;
        volume = fssMount(chip.open());
        EXPECT_OK(volume) << trial;
        if (!volume.ok()) return nullptr;
        EXPECT_EQ(readFile(**volume, "/dbroot/s/later").valueOr(Bytes()), Bytes(300, 7)) << trial;
        return std::move(*volume);
    }

    // In the header of every block, used or free: the volume mounts, takes a write, and after a cut has lost nothing.
    void flipEveryHeaderBit() {
        for (uint32_t block = 0; block < kSmallChip / kBlockSize; ++block) {
            for (uint32_t bit = 0; bit < 32 * 8; ++bit) {
                chip.bytes = clean;
                chip.bytes[block * kBlockSize + bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
                const std::string trial = palFormat("block %u bit %u", block, bit);
                const std::unique_ptr<FssVolume> volume = writeAndCut(trial);
                ASSERT_TRUE(volume) << trial;
                ASSERT_TRUE(losses(*volume).empty()) << trial;
            }
        }
    }

    MemoryFlash chip{kSmallChip};
    VolumeContent content;
    Bytes clean;
    std::vector<LivePage> pages;
};

TEST_F(Damage, OneFlippedBitCostsAtMostItsFileAndIsLogged) {
    std::set<FssPageKind> kindsHit;
    size_t filesLost = 0;
    for (const LivePage& page : pages) {
        kindsHit.insert(
            fssReadPageInfo(ByteReader(slice(clean, page.address, kFssPageSize)).array<kFssPageSize>()).entry.kind);
        for (uint32_t bit = 0; bit < 32 * 8; ++bit) {
            chip.bytes = clean;
            chip.bytes[page.address + bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            const std::string trial = page.path + palFormat(" page 0x%X bit %u", page.address, bit);

            const std::unique_ptr<FssVolume> volume = writeAndCut(trial);
            ASSERT_TRUE(volume) << trial;
            const std::map<std::string, PalStatus> lost = losses(*volume);
            const bool mayLoseFile = bit / 8 == kGenerationAt && page.multiPage;
            if (lost.empty()) continue;
            // A flipped generation parts a file from its other pages, and nothing can tell which of them is right.
            ASSERT_TRUE(mayLoseFile) << trial << ": lost " << lost.begin()->first;
            ASSERT_EQ(lost.size(), 1u) << trial;
            EXPECT_EQ(lost.begin()->first, page.path) << trial;
            EXPECT_EQ(lost.begin()->second, FSS_STATUS_BAD_CHECK) << trial << ": it fails to read, and is not gone";
            ++filesLost;
        }
    }
    EXPECT_EQ(kindsHit, (std::set{FssPageKind::SystemFile, FssPageKind::Directory, FssPageKind::FileFirst,
                                  FssPageKind::FileNext}));
    // Both users have a file of three pages, and each page has eight bits of generation.
    EXPECT_EQ(filesLost, 2u * 3 * 8);
    if (!logsAreReadable()) return;
    const std::vector<LoggedEvent> events = loggedEvents();
    EXPECT_EQ(std::ranges::count(events, kEventPageLost, &LoggedEvent::id), filesLost) << "each loss, and only those";
    EXPECT_GT(std::ranges::count(events, kEventPageRepaired, &LoggedEvent::id), 0);
}

TEST_F(Damage, OneFlippedBitOfABlockHeaderCostsNothing) {
    std::set<uint32_t> blocksInUse;
    for (const LivePage& page : pages) blocksInUse.insert(page.address / kBlockSize);
    ASSERT_EQ(blocksInUse.size(), 2u) << "one of data, one of the system file";
    flipEveryHeaderBit();

    // Two bits of the version are no longer damage, but another version, which is refused as it stands.
    chip.bytes = clean;
    storeBytes(chip.bytes, 21, Bytes{3, 0});
    const Bytes foreign = chip.bytes;
    EXPECT_STATUS(FSS_STATUS_BAD_VERSION, fssMount(chip.open()));
    EXPECT_TRUE(chip.bytes == foreign);
}

// A collection may erase block 0 while the others hold the volume; its header is then that of a free block.
TEST_F(Damage, OneFlippedBitOfAFreeFirstBlockCostsNothing) {
    chip.bytes.assign(chip.bytes.size(), kFssErased);
    ASSERT_OK(fssVolumeClose(*fssMount(chip.open())));
    // Block 0 in use with nothing live: the scan erases it, and the volume goes to the other blocks.
    chip.bytes[FssBlockHeader::kStatusAt] = static_cast<uint8_t>(FssBlockStatus::Data);
    chip.bytes[FssBlockHeader::kInUseAt] = kFssMark;
    storeBytes(chip.bytes, kFssPageSize, Bytes{kFssErased, kFssMark, uint8_t(FssPageKind::FileFirst)});
    auto volume = *fssMount(chip.open());
    for (const auto& [path, bytes] : content) {
        ASSERT_OK(bytes ? writeFile(*volume, path, *bytes) : fssMkdir(*volume, path)) << path;
    }
    ASSERT_OK(fssVolumeClose(std::move(volume)));
    ASSERT_EQ(FssBlockStatus{chip.bytes[FssBlockHeader::kStatusAt]}, FssBlockStatus::Free);
    clean = chip.bytes;
    flipEveryHeaderBit();
}

// A lost directory would take everything below it, up to the whole database for the root.
TEST_F(Damage, TwoFlippedBitsOfADirectoryCostNothing) {
    constexpr std::array<uint32_t, 2> kPairs[] = {
        {16 * 8, 16 * 8 + 1},  // its name
        {20 * 8 + 3, 29 * 8},  // its name and its id
        {8 * 8, 7 * 8 + 6},    // its time and its check value
        {4 * 8, 5 * 8 + 7},    // its check value
        {12 * 8 + 2, 31 * 8},  // its size and its parent's id
    };
    size_t directories = 0;
    for (const LivePage& page : pages) {
        if (content.contains(page.path) && content.at(page.path)) continue;
        if (page.path.empty()) continue;
        ++directories;
        for (const auto& bits : kPairs) {
            chip.bytes = clean;
            for (const uint32_t bit : bits) chip.bytes[page.address + bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            const std::string trial = page.path + palFormat(" bits %u and %u", bits[0], bits[1]);
            const std::unique_ptr<FssVolume> volume = writeAndCut(trial);
            ASSERT_TRUE(volume) << trial;
            EXPECT_TRUE(losses(*volume).empty()) << trial;
        }
    }
    EXPECT_EQ(directories, 4u);
}

TEST_F(Damage, PageBeyondRepairIsGivenUpAloneAndLoggedOnce) {
    const LivePage* const entry = &*std::ranges::find(pages, "/dbroot/s/1/0.tpl", &LivePage::path);
    const LivePage* const next = entry + 1;
    ASSERT_EQ(next->path, entry->path);
    // Two flipped bits, in the entry page and then in a continuation: the file is gone, or fails to read.
    const std::pair<const LivePage*, PalStatus> cases[] = {{entry, FSS_STATUS_NOT_FOUND}, {next, FSS_STATUS_BAD_CHECK}};
    for (const auto& [page, status] : cases) {
        chip.bytes = clean;
        chip.bytes[page->address + 20] ^= 0x11;
        const auto lostPages = [] { return std::ranges::count(loggedEvents(), kEventPageLost, &LoggedEvent::id); };
        const auto lostBefore = lostPages();
        auto volume = *fssMount(chip.open());
        ASSERT_OK(writeFile(*volume, "/dbroot/s/later", Bytes(1)));
        volume = *fssMount(chip.open());

        for (int look = 0; look < 2; ++look) {
            const std::map<std::string, PalStatus> lost = losses(*volume);
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost.begin()->first, entry->path);
            EXPECT_EQ(lost.begin()->second, status);
        }
        if (logsAreReadable()) {
            EXPECT_EQ(lostPages(), lostBefore + 1);
        }
        ASSERT_OK(writeFile(*volume, entry->path, Bytes{9}));
        volume = *fssMount(chip.open());
        EXPECT_EQ(*readFile(*volume, entry->path), Bytes{9});
        EXPECT_TRUE(losses(*volume).contains(entry->path)) << "only because it was written anew";
    }
}

}  // namespace
}  // namespace ksr::test
