/*
 * Writes a swipe's diagnostic files while the imager works, and swallows its own failures so that
 * the capture goes on without them. The constructor decides from the job and the settings what to
 * open, the two on... calls add to whatever is open, and close ends it. An empty optional means
 * that the file is not being written. The finished image is saved apart from this, from the job
 * alone.
 */
#include "ids/capture_recorder.h"

#include <filesystem>

#include "core/bitmap.h"
#include "fcl/utility.h"
#include "ids/capture_file.h"
#include "ksr/image.h"

namespace ksr {
namespace {

constexpr DwordSetting kSaveImage{kImagerKey, "SaveImage", 0};
constexpr StringSetting kSaveImagePath{kImagerKey, "SaveImagePath", ""};
constexpr DwordSetting kDebugConfigWord{kImagerKey, "CfgInfo", 0};
constexpr uint32_t kRawDumpInMemory = 0x10000000;
constexpr DwordSetting kSaveDiscarded{kSensorKey, "saveDiscardQcf", 0};
constexpr DwordSetting kRecordedSwipeDirection{kSwipeKey, "SwipeDirection", 0};

std::string debugPrefixOf(const CaptureJob& job) {
    // "dbg" is joined to the setting as it stands, so a directory needs its separator: "logs/"
    // gives "logs/dbg", but "logs" gives "logsdbg". A prefix from the application gets no "dbg".
    return job.pathPrefix.empty() ? kSaveImagePath.read() + "dbg" : job.pathPrefix;
}

// The two parameters for bitmaps are on by default, so they alone are no request.
bool wantsBitmap(const CaptureJob& job, KsrParameterId which) {
    return job.parameters[which] != 0 &&
           (!job.pathPrefix.empty() || kSaveImage.read() != 0 || !kSaveImagePath.read().empty());
}

// A path is never cut, which would make it another one.
Result<std::string> debugPath(std::string path) {
    if (path.size() >= kPathCapacity) return palFail(PAL_STATUS_SIZE_MISMATCH);
    return path;
}

}  // namespace

CaptureRecorder::CaptureRecorder(const CaptureJob& job, const ScsCaptureInfo& info) : prefix_(debugPrefixOf(job)) {
    if (job.parameters[KSR_PARAM_WRITE_CAPTURE_FILE] != 0 || kSaveImage.read() != 0) {
        // When the header fails, the file is already open. Closing it here empties captureFile_,
        // so that no chunk follows an incomplete header. If the file could not even be created,
        // there is nothing to close.
        if (createCaptureFile(info) != PAL_STATUS_SUCCESS && captureFile_) palTolerate(closeCaptureFile(0));
    }
    if (wantsBitmap(job, KSR_PARAM_SAVE_RAW_DATA)) palTolerate(openRawDump(info.flexId));
}

void CaptureRecorder::onSensorData(ByteView chunk, bool last) {
    if (captureFile_) palTolerate(fclDataAppend(*captureFile_, chunk, last));
}

void CaptureRecorder::onImagerEvent(const IrContextEvent& event) {
    using enum IrContextEvent::Code;
    // Whole buffers go in front of what is there, while chunks and single lines go to the end.
    // This is the layout of RecordedCapture, which has the stored bytes at its front.
    if (captureFile_ && event.code == kBufferReceived) palTolerate(fclDataInsertFront(*captureFile_, event.data));
    if (rawDump_ && event.code == kLineDecoded) palTolerate(rawDump_->append(event.data));
    if (rawDump_ && event.code == kBufferDecoded) palTolerate(rawDump_->prepend(event.data));
}

void CaptureRecorder::close(uint32_t quality) {
    if (captureFile_) palTolerate(closeCaptureFile(quality));
    if (rawDump_) palTolerate(std::exchange(rawDump_, std::nullopt)->close());
}

PalStatus CaptureRecorder::createCaptureFile(const ScsCaptureInfo& info) {
    PAL_TRY_ASSIGN(const std::string path, debugPath(fclNameWithExtension(prefix_)));
    PAL_TRY_ASSIGN(captureFile_, fclFileCreateA(path));
    return idsFileWriteCaptureHeader({info, kRecordedSwipeDirection.read()}, *captureFile_);
}

PalStatus CaptureRecorder::openRawDump(uint32_t flexId) {
    // The width of the dump's rows comes from this record, so without one there is no dump.
    const FlexParamRecord* const flex = irFlexParamsFind(flexId);
    if (!flex) return palFail(PAL_STATUS_NULL_ARGUMENT);
    PAL_TRY_ASSIGN(const std::string path, debugPath(prefix_ + "raw.bmp"));
    const auto medium = kDebugConfigWord.read() & kRawDumpInMemory ? RawDump::Medium::Memory : RawDump::Medium::File;
    PAL_TRY_ASSIGN(rawDump_, RawDump::open(path, static_cast<uint32_t>(irDecodedLineSize(*flex)), medium));
    return PAL_STATUS_SUCCESS;
}

PalStatus CaptureRecorder::closeCaptureFile(uint32_t quality) {
    // The member is emptied first, so whatever fails below, no later call finds a file to write
    // to.
    CaptureFileWriter writer = *std::exchange(captureFile_, std::nullopt);
    const std::string name = writer.name;
    if (!writer.data || writer.data->dataSize == 0) {
        // Let go before it is removed, since Windows can refuse to delete an open file.
        writer.file.reset();
        return palFileRemove(name) ? PAL_STATUS_SUCCESS : PAL_STATUS_FAILED;
    }
    palTolerate(fclDataAppend(writer, {}, true));  // a swipe that stalled has had no last chunk
    PAL_TRY(fclFileClose(std::move(writer)));
    if (!(quality & KSR_IMAGE_QUALITY_DISCARD) || kSaveDiscarded.read() == 0) return PAL_STATUS_SUCCESS;

    const auto tick = static_cast<int>(palTimeGetMs());
    // The next swipe uses the usual name again, so a discarded one that is to be kept moves to a
    // name with the tick in it: prefix "dbg" and tick 81234 give "dbg-81234.qcf".
    PAL_TRY_ASSIGN(const std::string kept, debugPath(prefix_ + palFormat("-%d.qcf", tick)));
    std::error_code error;
    std::filesystem::rename(palPathOf(name), palPathOf(kept), error);
    return error ? PAL_STATUS_FAILED : PAL_STATUS_SUCCESS;
}

void idsDebugImageSave(const CaptureJob& job) {
    if (!wantsBitmap(job, KSR_PARAM_SAVE_IMAGE)) return;
    // Made from the job as it is now and not from the recorder's prefix, so a redirect that came
    // after the recorder was made still counts for this bitmap.
    const Result<std::string> path = debugPath(debugPrefixOf(job) + "ir.bmp");
    if (path.ok()) palTolerate(ksrImageSaveBmp(*job.image, *path));
}

}  // namespace ksr
