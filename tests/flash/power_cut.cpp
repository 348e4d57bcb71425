/*
 * Records the writes and erases that a random workload makes on a volume, then rebuilds the bytes
 * that a cut could leave and checks what a mount makes of them. `recordWorkload` has to come
 * first: it fills the change list and the history of contents that `cutEverywhere` walks side by
 * side. Each image goes from `imageAfterCut` through `install` to a fresh mount, whose own changes
 * are cut again in `recoverTwice`. A single generator, seeded by the plan, serves the mount
 * lengths, tears and second cuts, so adding or removing a draw changes all that follow it.
 */
#include "tests/flash/power_cut.h"

#include "tests/flash/volume_model.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

// An erase carries `length` bytes of the erased value, so `apply` can take sizes and offsets from
// both kinds of change in the same way.
struct Change {
    uint32_t offset;
    Bytes bytes;
    bool erase;
    size_t flushedBefore;  // how many changes were durable when it began
};

struct Recording {
    std::vector<Change> changes;
    size_t flushed = 0;
};

// Changes are noted before they are passed on, so one that the device refuses is still in the
// list. `eraseAll` is refused, since it would alter the medium without leaving a change.
class Recorder final : public FssBlockDevice {
public:
    Recorder(std::unique_ptr<FssBlockDevice> device, Recording& recording)
        : device_(std::move(device)), recording_(recording) {}

    Result<FssDeviceSize> size() override { return device_->size(); }
    PalStatus read(uint32_t offset, ByteSpan bytes) override { return device_->read(offset, bytes); }
    PalStatus write(uint32_t offset, ByteView bytes) override {
        recording_.changes.push_back({offset, copyOf(bytes), false, recording_.flushed});
        return device_->write(offset, bytes);
    }
    PalStatus erase(uint32_t offset, uint32_t length) override {
        recording_.changes.push_back({offset, Bytes(length, kFssErased), true, recording_.flushed});
        return device_->erase(offset, length);
    }
    PalStatus flush() override {
        // Everything recorded so far counts as durable. After a flush that follows five changes,
        // the sixth carries `flushedBefore` 5.
        recording_.flushed = recording_.changes.size();
        return device_->flush();
    }
    PalStatus eraseAll() override { return PAL_STATUS_NOT_SUPPORTED; }
    PalStatus close() override { return device_->close(); }

private:
    const std::unique_ptr<FssBlockDevice> device_;
    Recording& recording_;
};

// Head keeps the bytes before a random split and Tail those from it on. SomeBits lets a random
// part of each byte's bits change. Unordered lets any change since the last flush be missing or
// partial, the last one included.
enum class Tear { Whole, Head, Tail, SomeBits, Unordered };
constexpr std::array kTears{Tear::Whole, Tear::Head, Tear::Tail, Tear::SomeBits, Tear::Unordered};

// What the volume held once an operation had returned, after so many changes.
struct Acknowledged {
    size_t changes;
    VolumeContent content;
};

class PowerCutRun {
public:
    // `open` is kept by reference and must outlive the run, while the plan is copied.
    PowerCutRun(const OpenDevice& open, const PowerCutPlan& plan) : open_(open), plan_(plan), random_(plan.seed) {}

    void recordWorkload() {
        const FssDeviceSize size = *open_()->size();
        blockSize_ = fssGeometryOf(size)->blockSize;
        erased_.assign(size.available, kFssErased);
        // The medium must start out equal to `erased_`, because `cutEverywhere` replays the
        // recorded changes onto a copy of it.
        install(erased_);

        RandomWorkload workload(plan_.seed, plan_.longestFile, plan_.namesEach);
        // The empty content at zero changes gives every cut a predecessor in the history, which
        // `next[-1]` relies on.
        history_.push_back({});
        // The count is checked only between mounts, so a plan of 60 operations yields 60 to 75
        // steps.
        while (history_.size() <= plan_.operations) {
            // All mounts append to the same recording, so the changes made by mounting and closing
            // are cut as well.
            auto volume = fssMount(std::make_unique<Recorder>(open_(), workload_));
            ASSERT_OK(volume);
            for (size_t steps = 1 + random_() % 16; steps > 0; --steps) {
                const PalStatus status = workload.step(**volume);
                ASSERT_TRUE(status == PAL_STATUS_SUCCESS || status == FSS_STATUS_VOLUME_FULL) << status;
                // A step that found the volume full is entered too, with unchanged content, so
                // that the changes it made still belong to a step.
                history_.push_back({workload_.changes.size(), workload.model()});
            }
            ASSERT_OK(fssVolumeClose(*std::move(volume)));
        }
    }

    void cutEverywhere() {
        // Holds the changes that were flushed before the current one. `flushedBefore` never falls,
        // so each change is applied here once, also when the cut itself is skipped below.
        Bytes durable = erased_;
        size_t applied = 0;
        for (size_t cut = 0; cut < workload_.changes.size(); ++cut) {
            const Change& change = workload_.changes[cut];
            report.erases += change.erase;
            report.pagesCopied += change.bytes.size() == kFssPageSize;  // only a copy is written with its commit byte
            while (applied < change.flushedBefore) apply(durable, workload_.changes[applied++], Tear::Whole);
            // A change that starts in the first page of a block is never skipped, whatever the
            // stride.
            if (change.offset % blockSize_ >= kFssPageSize && cut % plan_.stride != 0) continue;

            // With entries at 0, 3 and 7 changes, cut 3 is the fourth change and finds the entry
            // at 7: old is the content at 3, new the one at 7. Past the last entry, as in the
            // final close, both are the same.
            const auto next = std::ranges::upper_bound(history_, cut, {}, &Acknowledged::changes);
            old_ = &next[-1].content;
            new_ = next == history_.end() ? old_ : &next->content;
            for (const Tear tear : kTears) {
                SCOPED_TRACE(testing::Message()
                             << "change " << cut << " at " << change.offset << ", tear " << int(tear));
                recoverTwice(imageAfterCut(durable, workload_, change.flushedBefore, cut, tear));
                // An ASSERT leaves only the function it stands in, so the callers have to look for
                // failures themselves.
                if (testing::Test::HasFailure()) return;
            }
        }
    }

    PowerCutReport report;

private:
    void apply(Bytes& image, const Change& change, Tear tear) {
        const size_t size = change.bytes.size();
        // Half the erases stop in the block's header, where most can go wrong.
        const size_t split = random_() % (change.erase && random_() % 2 ? 32 : size);
        const size_t end = tear == Tear::Head ? split : size;
        for (size_t i = tear == Tear::Tail ? split : 0; i < end; ++i) {
            // Marks the bits that had time to change. An erase can only raise them and a write
            // only clear them: a cell of 0xFF written with 0x0F under mask 0x3C becomes 0xCF, as
            // bits 4 and 5 are cleared but 6 and 7 are not reached.
            const auto reached = static_cast<uint8_t>(tear == Tear::SomeBits ? random_() : 0xFF);
            uint8_t& cell = image[change.offset + i];
            cell = change.erase ? cell | reached : cell & (change.bytes[i] | ~reached);
        }
    }

    // `image` already has the changes before `first`.
    Bytes imageAfterCut(Bytes image, const Recording& recording, size_t first, size_t cut, Tear tear) {
        // Except in Unordered, only the change at `cut` is torn and those before it are whole. In
        // Unordered, each change not yet flushed at the cut is dropped one time in three, and a
        // quarter of the rest get only some of their bits.
        for (size_t i = first; i <= cut; ++i) {
            const Change& change = recording.changes[i];
            if (tear != Tear::Unordered || i < recording.changes[cut].flushedBefore) {
                apply(image, change, i == cut ? tear : Tear::Whole);
            } else if (random_() % 3 != 0) {
                apply(image, change, random_() % 4 == 0 ? Tear::SomeBits : Tear::Whole);
            }
        }
        return image;
    }

    void install(ByteView image) {
        const std::unique_ptr<FssBlockDevice> device = open_();
        ASSERT_OK(device->eraseAll());
        for (uint32_t offset = 0; offset < image.size(); offset += kFssPageSize) {
            const ByteView page = slice(image, offset, kFssPageSize);
            // The erase has already left such pages as they should be.
            if (fssIsBlank(page)) continue;
            ASSERT_OK(device->write(offset, page));
        }
        ASSERT_OK(device->flush());
        ASSERT_OK(device->close());
    }

    void recoverTwice(const Bytes& image) {
        Recording recovery;
        recoverAndCheck(image, recovery);
        // The smaller of the two counts also keeps the modulo below from dividing by zero when the
        // recovery changed nothing.
        for (size_t round = 0; round < std::min(plan_.secondCuts, recovery.changes.size()); ++round) {
            if (testing::Test::HasFailure()) return;
            const size_t cut = random_() % recovery.changes.size();
            const Tear tear = kTears[random_() % kTears.size()];
            SCOPED_TRACE(testing::Message() << "then at " << recovery.changes[cut].offset << ", tear " << int(tear));
            Recording ignored;
            recoverAndCheck(imageAfterCut(image, recovery, 0, cut, tear), ignored);
        }
    }

    void recoverAndCheck(const Bytes& image, Recording& recovery) {
        ++report.cuts;
        install(image);
        auto volume = fssMount(std::make_unique<Recorder>(open_(), recovery));
        ASSERT_OK(volume);
        // The check further down writes through the same recorder. The list is cut back to this
        // length, so second cuts fall only within the mount.
        const size_t recoveryChanges = recovery.changes.size();
        const Result<VolumeContent> content = readEverything(**volume);
        ASSERT_OK(content);
        ASSERT_TRUE(*content == *old_ || *content == *new_);
        checkLifeGoesOn(*std::move(volume), *content);
        recovery.changes.resize(recoveryChanges);
    }

    // Damage that the recovery overlooked shows as lost space, or when the same ids and generations are used again.
    void checkLifeGoesOn(std::unique_ptr<FssVolume> volume, VolumeContent content) {
        const size_t freePages = capacityOf(*volume) - pagesOf(content);
        // The 400 bytes written below take two pages.
        if (content.contains(kRoot) && freePages >= 2) {
            // Finds the first entry of the new content that differs from the old. If it is a file,
            // that path is written again, which repeats the interrupted operation; otherwise a new
            // file is added.
            const auto changed = std::ranges::mismatch(*old_, *new_).in2;
            const bool again = changed != new_->end() && changed->second;
            const std::string path = again ? changed->first : std::string(kRoot) + "/later";
            content[path] = randomBytes(random_, 400);
            ASSERT_OK(writeFile(*volume, path, *content[path]));
        }
        if (random_() % 4 == 0) {
            // Asks for every page that the model counts as free, so a page lost in the recovery
            // makes this fail.
            ASSERT_OK(fssReserveSpace(*volume, (capacityOf(*volume) - pagesOf(content)) * kFssPageSize));
        }
        // The volume goes without a close, and before `open_` is called again, since only one
        // device may exist at a time.
        volume.reset();
        auto remounted = fssMount(open_());
        ASSERT_OK(remounted);
        // A failed read turns into a content that no volume here has, so it fails the comparison.
        ASSERT_TRUE(readEverything(**remounted).valueOr({{"unreadable", {}}}) == content);
    }

    const OpenDevice& open_;
    const PowerCutPlan plan_;
    std::mt19937 random_;
    uint32_t blockSize_ = 0;
    Bytes erased_;
    Recording workload_;
    std::vector<Acknowledged> history_;
    // Both point into `history_`, which must not grow once the cuts have begun.
    const VolumeContent* old_ = nullptr;
    const VolumeContent* new_ = nullptr;
};

}  // namespace

PowerCutReport runPowerCuts(const OpenDevice& open, const PowerCutPlan& plan) {
    PowerCutRun run(open, plan);
    run.recordWorkload();
    // A failed ASSERT has only ended the recording, and a partial history is no base for the cuts.
    if (!testing::Test::HasFailure()) run.cutEverywhere();
    return run.report;
}

}  // namespace ksr::test
