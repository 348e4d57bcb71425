#include "pal/os/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace ksr {
namespace {

PalStatus written(bool succeeded) { return succeeded ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_WRITE_FAILED); }

class PosixFile final : public DurableFile {
public:
    explicit PosixFile(int descriptor) : descriptor_(descriptor) {}
    PosixFile(const PosixFile&) = delete;
    ~PosixFile() override { ::close(descriptor_); }

    Result<size_t> readFromStart(ByteSpan bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::pread(descriptor_, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
            if (count == 0) break;
            if (count < 0 && errno != EINTR) return palFail(PAL_STATUS_READ_FAILED);
            if (count > 0) done += static_cast<size_t>(count);
        }
        return done;
    }

    PalStatus write(uint32_t offset, ByteView bytes) override {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t count =
                ::pwrite(descriptor_, &bytes[done], bytes.size() - done, static_cast<off_t>(offset + done));
            if (count < 0 && errno == EINTR) continue;
            PAL_TRY(written(count > 0));
            done += static_cast<size_t>(count);
        }
        return PAL_STATUS_SUCCESS;
    }

    PalStatus sync() override { return written(::fdatasync(descriptor_) == 0); }
    PalStatus makeEmpty() override { return written(::ftruncate(descriptor_, 0) == 0); }

private:
    const int descriptor_;
};

// A new name is durable only once its folder is. Not every file system can sync a folder.
void syncFolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path() / ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) palTolerate(PosixFile(descriptor).sync());
}

PalStatus fillAndPublish(PosixFile& draft, const std::string& draftPath, const std::string& path, ByteView content) {
    PAL_TRY(draft.write(0, content));
    PAL_TRY(draft.sync());
    // Unlike a rename, a link refuses a name that is taken.
    return ::link(draftPath.c_str(), path.c_str()) == 0 ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OPEN_FAILED);
}

}  // namespace

Result<std::unique_ptr<DurableFile>> DurableFile::open(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return errno == ENOENT ? PAL_STATUS_NOT_FOUND : palFail(PAL_STATUS_OPEN_FAILED);
    auto file = std::make_unique<PosixFile>(descriptor);
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) return palFail(PAL_STATUS_OPEN_FAILED);
    return file;
}

PalStatus DurableFile::create(const std::string& path, ByteView content) {
    std::string draftPath = path + ".XXXXXX";
    const int descriptor = ::mkostemp(draftPath.data(), O_CLOEXEC);
    if (descriptor < 0) return palFail(PAL_STATUS_OPEN_FAILED);
    PosixFile draft(descriptor);
    const PalStatus status = fillAndPublish(draft, draftPath, path, content);
    ::unlink(draftPath.c_str());
    syncFolderOf(path);
    return status;
}

}  // namespace ksr
