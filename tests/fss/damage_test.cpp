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
constexpr uint32_t kKindAt = 2;

using BitPair = std::array<uint32_t, 2>;

constexpr uint32_t kPageBits = kFssPageSize * 8;

// Every pair that touches the kind byte, which lies outside the check value that it chooses; with `everywhere`, its
// partner lies anywhere in the page, else in the first 32 bytes.
std::vector<BitPair> pairsWithTheKind(bool everywhere) {
    std::vector<BitPair> pairs;
    for (uint32_t kind = kKindAt * 8; kind < (kKindAt + 1) * 8; ++kind) {
        for (uint32_t other = 0; other < (everywhere ? kPageBits : 32 * 8); ++other) {
            if (other / 8 != kKindAt || other > kind) pairs.push_back({kind, other});
        }
    }
    return pairs;
}

// Pairs that reach every byte of the page, each with a partner at a distance that changes from one to the next.
std::vector<BitPair> pairsAcrossThePage() {
    std::vector<BitPair> pairs;
    for (uint32_t byte = 0; byte < kFssPageSize; ++byte) {
        const uint32_t bit = byte * 8 + byte % 8;
        pairs.push_back({bit, (bit * 37 + 11) % kPageBits});
    }
    std::erase_if(pairs, [](const BitPair& pair) { return pair[0] / 8 == pair[1] / 8; });
    return pairs;
}

// Every pair of bits of the first 32 bytes.
std::vector<BitPair> pairsOfTheHead() {
    std::vector<BitPair> pairs;
    for (uint32_t first = 0; first < 32 * 8; ++first) {
        for (uint32_t second = first + 1; second < 32 * 8; ++second) pairs.push_back({first, second});
    }
    return pairs;
}

FssPage pageAt(ByteView chip, uint32_t address) {
    return ByteReader(slice(chip, address, kFssPageSize)).array<kFssPageSize>();
}

void flipBits(Bytes& chip, uint32_t address, std::span<const uint32_t> bits) {
    for (const uint32_t bit : bits) chip[address + bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
}

struct LivePage {
    uint32_t address;
    std::string path;  // of the file or directory that it belongs to; empty for the system file
    bool multiPage;    // of a file that has continuations
};

// Two users of an application storage, each with a short file and one of three pages, closed with a system file.
class Damage : public testing::Test {
protected:
    explicit Damage(uint32_t chipSize = kSmallChip) : chip(chipSize) {}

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
        Result<std::unique_ptr<FssVolume>> volume = tryWriteAndCut();
        EXPECT_OK(volume) << trial;
        if (!volume.ok()) return nullptr;
        EXPECT_TRUE(wasWrittenLater(**volume)) << trial;
        return std::move(*volume);
    }

    Result<std::unique_ptr<FssVolume>> tryWriteAndCut() {
        PAL_TRY_ASSIGN(std::unique_ptr<FssVolume> volume, fssMount(chip.open()));
        PAL_TRY(writeFile(*volume, "/dbroot/s/later", Bytes(300, 7)));
        return fssMount(chip.open());
    }

    static bool wasWrittenLater(FssVolume& volume) {
        return readFile(volume, "/dbroot/s/later").valueOr(Bytes()) == Bytes(300, 7);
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

    bool isDirectory(const LivePage& page) const { return !page.path.empty() && !content.at(page.path); }

    struct Figures {
        size_t trials = 0;
        size_t refused = 0;     // the mount or the write
        size_t lostOthers = 0;  // a file or a directory that the bits did not hit, or the write
        size_t lostOwn = 0;     // the file that they hit, which fails to read or is gone
        std::string firstFault;
    };

    // Each pair flipped in its page, then a write and a cut.
    Figures flipPairsWriteAndCut(const std::function<std::vector<BitPair>(const LivePage&)>& pairsOf) {
        Figures figures;
        for (const LivePage& page : pages) {
            for (const BitPair& bits : pairsOf(page)) {
                chip.bytes = clean;
                flipBits(chip.bytes, page.address, bits);
                ++figures.trials;
                const auto fault = [&](size_t& count, const std::string& what) {
                    ++count;
                    if (figures.firstFault.empty()) {
                        figures.firstFault =
                            page.path + palFormat(" page 0x%X bits %u and %u: ", page.address, bits[0], bits[1]) + what;
                    }
                };

                Result<std::unique_ptr<FssVolume>> volume = tryWriteAndCut();
                if (!volume.ok()) {
                    fault(figures.refused, palFormat("refused with %u", volume.status()));
                    continue;
                }
                std::map<std::string, PalStatus> lost = losses(**volume);
                if (!wasWrittenLater(**volume)) lost["/dbroot/s/later"] = PAL_STATUS_FAILED;
                if (lost.empty()) continue;
                const auto& [path, status] = *lost.begin();
                const bool mayLoseIt = !isDirectory(page) && !page.path.empty();
                const bool failsToRead = status == FSS_STATUS_BAD_CHECK || status == FSS_STATUS_NOT_FOUND;
                if (mayLoseIt && lost.size() == 1 && path == page.path && failsToRead) {
                    ++figures.lostOwn;
                } else {
                    fault(figures.lostOthers,
                          palFormat("lost %s (%u) of %u", path.c_str(), status, static_cast<unsigned>(lost.size())));
                }
            }
        }
        return figures;
    }

    MemoryFlash chip;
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

// Flips each pair in each live page, and puts it right: exactly, or not at all. Gives the pages put right and refused,
// by kind.
std::map<FssPageKind, std::array<size_t, 2>> repairPairs(const std::vector<LivePage>& pages, ByteView chip,
                                                         const std::vector<BitPair>& pairs) {
    std::map<FssPageKind, std::array<size_t, 2>> repairedAndRefused;
    for (const LivePage& page : pages) {
        const FssPage original = pageAt(chip, page.address);
        const FssPageKind kind = fssReadPageInfo(original).entry.kind;
        for (const BitPair& bits : pairs) {
            FssPage damaged = original;
            for (const uint32_t bit : bits) damaged[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            const FssPage before = damaged;
            const std::string trial = page.path + palFormat(" bits %u and %u", bits[0], bits[1]);
            if (fssRepairPage(damaged) == FssPageHealth::Damaged) {
                EXPECT_TRUE(damaged == before) << trial;
                ++repairedAndRefused[kind][1];
                continue;
            }
            // What the check value leaves out stays as it is, and reads as it did.
            EXPECT_TRUE(fssCheckPage(damaged)) << trial;
            EXPECT_EQ(fssReadPageInfo(damaged).entry.kind, kind) << trial;
            for (uint32_t bit = 0; bit < kPageBits; ++bit) {
                const bool differs = ((damaged[bit / 8] ^ original[bit / 8]) >> bit % 8 & 1) != 0;
                EXPECT_TRUE(!differs || std::ranges::count(bits, bit) == 1) << trial << ": bit " << bit;
            }
            if (testing::Test::HasFailure()) return {};
            ++repairedAndRefused[kind][0];
        }
    }
    return repairedAndRefused;
}

// The kind says what the check value covers, and lies outside it. Two flips with one in the kind are put right in a
// directory, and elsewhere where the other lies outside the check too; two in the kind are put right everywhere.
TEST_F(Damage, TwoFlippedBitsWithTheKindArePutRightInADirectory) {
    const std::vector<BitPair> pairs = pairsWithTheKind(true);
    const auto figures = repairPairs(pages, clean, pairs);
    ASSERT_EQ(figures.size(), 4u) << "every kind of page";
    const size_t directories = std::ranges::count_if(pages, [&](const LivePage& page) { return isDirectory(page); });
    EXPECT_EQ(figures.at(FssPageKind::Directory), (std::array{directories * pairs.size(), size_t{0}}));
    for (const auto& [kind, counts] : figures) EXPECT_GT(counts[0], 0u) << int(kind);
}

// The whole sweep, too long for every run: every pair of bits of every page. Nothing is ever put right wrongly.
TEST_F(Damage, DISABLED_EveryTwoFlippedBitsOfEveryPageArePutRightOrRefused) {
    std::vector<BitPair> pairs;
    for (uint32_t first = 0; first < kPageBits; ++first) {
        for (uint32_t second = first + 1; second < kPageBits; ++second) pairs.push_back({first, second});
    }
    for (const auto& [kind, counts] : repairPairs(pages, clean, pairs)) {
        std::cout << "kind " << int(kind) << ": " << counts[0] << " put right, " << counts[1] << " refused\n";
    }
}

TEST_F(Damage, TwoFlippedBitsCostAtMostTheirFileAndAreLogged) {
    const auto lostLogged = [] { return std::ranges::count(loggedEvents(), kEventPageLost, &LoggedEvent::id); };
    const auto loggedBefore = lostLogged();
    const Figures figures = flipPairsWriteAndCut([&](const LivePage& page) {
        // All pairs with the kind of a directory, whose loss would take all that lies below it.
        std::vector<BitPair> pairs = isDirectory(page) ? pairsWithTheKind(false) : std::vector<BitPair>();
        std::ranges::copy(pairsAcrossThePage(), std::back_inserter(pairs));
        return pairs;
    });
    EXPECT_EQ(figures.refused, 0u) << figures.firstFault;
    EXPECT_EQ(figures.lostOthers, 0u) << figures.firstFault;
    EXPECT_GT(figures.lostOwn, 0u) << "two bits of what a file's check covers are beyond repair";
    if (logsAreReadable()) {
        EXPECT_EQ(lostLogged() - loggedBefore, figures.lostOwn) << "each loss, once";
    }
}

// The whole sweep, too long for every run: each pair of bits of the first 32 bytes of every page.
TEST_F(Damage, DISABLED_EveryTwoFlippedBitsOfEveryPageHead) {
    const Figures figures = flipPairsWriteAndCut([](const LivePage&) { return pairsOfTheHead(); });
    std::cout << figures.trials << " trials: " << figures.refused << " refused, " << figures.lostOthers
              << " lost what the bits did not hit, " << figures.lostOwn << " lost the file hit\n"
              << figures.firstFault << "\n";
    EXPECT_EQ(figures.refused + figures.lostOthers, 0u);
}

// A block in use was whole when it was put to use, so its header's fixed bytes, status and in-use byte, two bits off,
// are damage; two bits of the version of the first are another version, which is refused as it stands (above).
TEST_F(Damage, TwoFlippedBitsOfABlockHeaderCostNothing) {
    auto volume = *fssMount(chip.open());
    for (int file = 0; file < 10; ++file) {
        const std::string path = "/dbroot/s/2/" + std::to_string(file);
        content[path] = Bytes(7000, static_cast<uint8_t>(file));
        ASSERT_OK(writeFile(*volume, path, *content[path]));
    }
    ASSERT_OK(fssVolumeClose(std::move(volume)));
    clean = chip.bytes;
    std::set<uint32_t> blocksInUse;
    for (const LivePage& page : livePages()) blocksInUse.insert(page.address / kBlockSize);
    ASSERT_EQ(blocksInUse, (std::set<uint32_t>{0, 1, 2})) << "two of data, one of the system file";
    pages.clear();
    for (const uint32_t block : blocksInUse) pages.push_back({block * kBlockSize, "", false});

    std::vector<uint32_t> bits;  // of the bytes that say what the block is
    for (const uint32_t byte : {8, 9, 10, 11, 13, 17, 18, 19, 20, 21, 22, 23, 24}) {
        for (uint32_t bit = 0; bit < 8; ++bit) bits.push_back(byte * 8 + bit);
    }
    const auto inTheVersion = [](uint32_t bit) { return bit / 8 == 21 || bit / 8 == 22; };
    // A quarter of the pairs of those bits, which meets every pair of the bytes.
    const Figures figures = flipPairsWriteAndCut([&](const LivePage& header) {
        std::vector<BitPair> pairs;
        for (size_t first = 0; first < bits.size(); ++first) {
            for (size_t second = first + 1; second < bits.size(); ++second) {
                if (header.address == 0 && inTheVersion(bits[first]) && inTheVersion(bits[second])) continue;
                if ((first + second) % 4 == 0) pairs.push_back({bits[first], bits[second]});
            }
        }
        return pairs;
    });
    EXPECT_EQ(figures.refused, 0u) << figures.firstFault;
    EXPECT_EQ(figures.lostOthers, 0u) << figures.firstFault;
}

// Three bits of a directory's name: more than its check value can tell.
constexpr std::array<uint32_t, 3> kBeyondRepair = {16 * 8, 17 * 8 + 3, 18 * 8 + 6};

// On a chip whose every mount scans, and on one whose system file hides damage until a write drops it.
class BeyondRepair : public Damage, public testing::WithParamInterface<uint32_t> {
protected:
    BeyondRepair() : Damage(GetParam()) {}

    bool hasSystemFile() const { return GetParam() >= kSmallChip; }
};

INSTANTIATE_TEST_SUITE_P(Chips, BeyondRepair, testing::Values(128 * 1024, kSmallChip),
                         [](const auto& chip) { return palFormat("Of%uKB", chip.param / 1024); });

// Without its root nothing on the volume can be reached, and a scan that went on would erase it all.
TEST_P(BeyondRepair, RootRefusesTheVolumeAndChangesNothing) {
    const uint32_t root = std::ranges::find(pages, std::string(kRoot), &LivePage::path)->address;
    flipBits(chip.bytes, root, kBeyondRepair);
    if (hasSystemFile()) {
        auto volume = *fssMount(chip.open());
        ASSERT_OK(writeFile(*volume, "/dbroot/s/later", Bytes(300, 7)));
    }

    const Bytes cut = chip.bytes;
    for (int mount = 0; mount < 2; ++mount) {
        EXPECT_STATUS(FSS_STATUS_BAD_CHECK, fssMount(chip.open()));
        ASSERT_TRUE(chip.bytes == cut) << "mount " << mount;
    }
    if (logsAreReadable()) {
        EXPECT_TRUE(std::ranges::count(loggedEvents(), LoggedEvent{PAL_EVENTLOG_ERROR, kEventPageLost,
                                                                   palFormat("Address:0x%08X", root)}) > 0);
    }
    // Put right by other means, it has lost nothing, not even the write.
    flipBits(chip.bytes, root, kBeyondRepair);
    const auto volume = *fssMount(chip.open());
    EXPECT_TRUE(losses(*volume).empty());
    EXPECT_EQ(wasWrittenLater(*volume), hasSystemFile());
}

// It costs what lies below it and nothing else; that is kept as it stands, through collections, for whoever can put
// the page right.
TEST_P(BeyondRepair, DirectoryCostsWhatLiesBelowItAndErasesNothing) {
    const std::string user = "/dbroot/s/1";
    const uint32_t directory = std::ranges::find(pages, user, &LivePage::path)->address;
    flipBits(chip.bytes, directory, kBeyondRepair);
    std::vector<FssPage> below;  // the directory's page as it stands, and those of its files
    for (const LivePage& page : pages) {
        if (page.path.starts_with(user)) below.push_back(pageAt(chip.bytes, page.address));
    }
    ASSERT_EQ(below.size(), 1u + 1 + 3);
    const auto lostLogged = [] { return std::ranges::count(loggedEvents(), kEventPageLost, &LoggedEvent::id); };
    const auto loggedBefore = lostLogged();

    std::unique_ptr<FssVolume> volume = writeAndCut("a directory beyond repair");
    ASSERT_TRUE(volume);
    const std::map<std::string, PalStatus> lost = losses(*volume);
    EXPECT_EQ(lost, (std::map<std::string, PalStatus>{{user, FSS_STATUS_NOT_FOUND},
                                                      {user + "/0.dat", FSS_STATUS_NOT_FOUND},
                                                      {user + "/0.tpl", FSS_STATUS_NOT_FOUND}}));
    if (logsAreReadable()) {
        // Without a system file both mounts scan.
        const int scans = hasSystemFile() ? 1 : 2;
        EXPECT_EQ(lostLogged() - loggedBefore, 3 * scans) << "the directory and each file below it, at each scan";
    }

    // Files written over and over, with a cut now and then, until the block that holds those pages is collected: so
    // many that the volume is more than half full, and the collection cannot pass over the block.
    const FssGeometry geometry = volume->blocks.geometry();
    const auto erasedEach = [&] {
        for (uint32_t block = 0; block < geometry.blockCount; ++block) {
            if (FssBlockHeader(pageAt(chip.bytes, geometry.address(block))).eraseCount() == 0) return false;
        }
        return true;
    };
    const size_t files = capacityOf(*volume) * 55 / 100 / fssPagesFor(600);
    for (size_t write = 0; !erasedEach(); ++write) {
        ASSERT_LT(write, 5000u);
        const std::string path = "/dbroot/s/2/" + std::to_string(write % files);
        ASSERT_OK(writeFile(*volume, path, Bytes(600, static_cast<uint8_t>(write))));
        if (write % 50 == 0) volume = *fssMount(chip.open());
    }
    ASSERT_OK(fssMkdir(*volume, user));
    volume.reset();

    std::vector<uint32_t> found;  // where each page now lies
    for (const FssPage& page : below) {
        for (uint32_t address = 0; address < chip.bytes.size(); address += kFssPageSize) {
            if (pageAt(chip.bytes, address) == page) found.push_back(address);
        }
    }
    ASSERT_EQ(found.size(), below.size()) << "each of them, once, and not marked obsolete";
    // The name is taken again meanwhile, so the directory comes back beside the new one, and only the files that it
    // held, which is what a new directory of the same name must not get.
    flipBits(chip.bytes, found.front(), kBeyondRepair);
    volume = *fssMount(chip.open());
    std::vector<size_t> namesakes;  // the number of files in each
    for (const FssTreeNode* node : volume->tree.preOrder()) {
        if (node->name == "1" && node->kind == FssPageKind::Directory) namesakes.push_back(node->children.size());
    }
    EXPECT_EQ(namesakes, (std::vector<size_t>{2, 0}));
    EXPECT_EQ(*readFile(*volume, user + "/0.tpl"), *content.at(user + "/0.tpl"));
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

// Two bits of a short file's entry page, one of them in its id, which then names a file of several pages of the same
// generation. That file keeps its pages, and they count once: a full volume refuses writes without erasing a block.
TEST_F(Damage, EntryBeyondRepairThatNamesAnotherFileLeavesThatFilesPagesAlone) {
    const LivePage& hit = *std::ranges::find(pages, "/dbroot/s/2/0.dat", &LivePage::path);
    const LivePage& named = *std::ranges::find(pages, "/dbroot/s/1/0.tpl", &LivePage::path);
    ASSERT_TRUE(named.multiPage);
    const uint16_t hitId = loadU16(pageAt(clean, hit.address), 28);
    const uint16_t namedId = loadU16(pageAt(clean, named.address), 28);
    ASSERT_TRUE(std::has_single_bit(uint32_t(hitId ^ namedId)));
    const uint32_t idBit = 28 * 8 + std::countr_zero(uint32_t(hitId ^ namedId));
    flipBits(chip.bytes, hit.address, std::array<uint32_t, 2>{idBit, 40 * 8 + 3});

    std::unique_ptr<FssVolume> volume = writeAndCut("an entry that names another file");
    ASSERT_TRUE(volume);
    EXPECT_EQ(losses(*volume), (std::map<std::string, PalStatus>{{hit.path, FSS_STATUS_NOT_FOUND}}));

    const auto erases = [&] {
        uint32_t count = 0;
        for (uint32_t block = 0; block < kSmallChip / kBlockSize; ++block) {
            count += FssBlockHeader(pageAt(chip.bytes, block * kBlockSize)).eraseCount();
        }
        return count;
    };
    // Files of one page in directories of a hundred, until the volume is full; nothing is obsolete, so nothing can be
    // collected.
    for (size_t file = 0;; ++file) {
        const std::string directory = "/dbroot/d" + std::to_string(file / 100);
        if (file % 100 == 0) {
            ASSERT_OK(fssMkdir(*volume, directory));
        }
        const PalStatus status = writeFile(*volume, directory + "/" + std::to_string(file), Bytes(100, 1));
        if (status == FSS_STATUS_VOLUME_FULL) break;
        ASSERT_OK(status);
    }
    const uint32_t erasedWhenFull = erases();
    for (int write = 0; write < 3; ++write) {
        EXPECT_STATUS(FSS_STATUS_VOLUME_FULL, writeFile(*volume, "/dbroot/s/more", Bytes(100, 1)));
    }
    EXPECT_EQ(erases(), erasedWhenFull);
    EXPECT_EQ(*readFile(*volume, named.path), *content.at(named.path));
}

// A flip of the kind byte can make an entry read as a continuation, or a continuation as an uncommitted entry; with
// one more flip neither reads. The commit, which only an entry page has, tells which it was: the file is lost and
// logged, and the page stays as it stands for whoever can put it right.
TEST_F(Damage, PageBeyondRepairWhoseKindTurnedIsKeptAndLogged) {
    const auto first = [&](const std::string& path) { return &*std::ranges::find(pages, path, &LivePage::path); };
    const struct {
        const LivePage* page;
        const LivePage* file;
    } cases[] = {{first("/dbroot/s/1/0.dat"), first("/dbroot/s/1/0.dat")},
                 {first("/dbroot/s/2/0.tpl") + 1, first("/dbroot/s/2/0.tpl")}};
    const std::array<uint32_t, 2> bits = {kKindAt * 8, 100 * 8 + 5};
    for (const auto& [page, file] : cases) {
        SCOPED_TRACE(palFormat("page 0x%X", page->address));
        chip.bytes = clean;
        flipBits(chip.bytes, page->address, bits);
        const FssPage damaged = pageAt(chip.bytes, page->address);
        std::unique_ptr<FssVolume> volume = writeAndCut("a kind turned");
        ASSERT_TRUE(volume);
        const std::map<std::string, PalStatus> lost = losses(*volume);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost.begin()->first, file->path);
        if (logsAreReadable()) {
            const LoggedEvent told{PAL_EVENTLOG_ERROR, kEventPageLost, palFormat("Address:0x%08X", file->address)};
            EXPECT_TRUE(std::ranges::count(loggedEvents(), told) > 0);
        }
        volume.reset();
        ASSERT_TRUE(pageAt(chip.bytes, page->address) == damaged);
        flipBits(chip.bytes, page->address, bits);
        volume = *fssMount(chip.open());
        EXPECT_TRUE(losses(*volume).empty());
    }
}

}  // namespace
}  // namespace ksr::test
