#include "pal/os/durable_file.h"

#include "pal/os/win32/security.h"

namespace ksr {
namespace {

// Full access for the owner, the system and administrators; nothing inherited from the folder.
constexpr char kOwnerOnly[] = "D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)";

PalStatus written(bool succeeded) { return succeeded ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_WRITE_FAILED); }

class Win32File final : public DurableFile {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    Win32File(const Win32File&) = delete;
    ~Win32File() override { CloseHandle(handle_); }

    Result<size_t> readFromStart(ByteSpan bytes) override {
        if (!seek(0)) return palFail(PAL_STATUS_READ_FAILED);
        size_t done = 0;
        for (DWORD count = 1; done < bytes.size() && count > 0; done += count) {
            if (!ReadFile(handle_, &bytes[done], static_cast<DWORD>(bytes.size() - done), &count, nullptr)) {
                return palFail(PAL_STATUS_READ_FAILED);
            }
        }
        return done;
    }

    PalStatus write(uint32_t offset, ByteView bytes) override {
        DWORD count = 0;
        return written(seek(offset) &&
                       WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                       count == bytes.size());
    }

    PalStatus sync() override { return written(FlushFileBuffers(handle_)); }
    PalStatus makeEmpty() override { return written(seek(0) && SetEndOfFile(handle_)); }

private:
    bool seek(uint32_t offset) {
        LARGE_INTEGER position;
        position.QuadPart = offset;
        return SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN);
    }

    const HANDLE handle_;
};

HANDLE createOwnerOnly(const std::string& path) {
    SecurityAttributes security(kOwnerOnly);
    if (!security.descriptor()) return INVALID_HANDLE_VALUE;
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

PalStatus fillAndClose(HANDLE handle, ByteView content) {
    Win32File draft(handle);
    PAL_TRY(draft.write(0, content));
    return draft.sync();
}

}  // namespace

Result<std::unique_ptr<DurableFile>> DurableFile::open(const std::string& path) {
    // Sharing for reading lets a backup program copy the file, and keeps out whoever would write.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return std::make_unique<Win32File>(handle);
    return GetLastError() == ERROR_FILE_NOT_FOUND ? PAL_STATUS_NOT_FOUND : palFail(PAL_STATUS_OPEN_FAILED);
}

PalStatus DurableFile::create(const std::string& path, ByteView content) {
    const std::string draftPath = path + "." + std::to_string(GetCurrentThreadId() ^ GetTickCount());
    const HANDLE handle = createOwnerOnly(draftPath);
    if (handle == INVALID_HANDLE_VALUE) return palFail(PAL_STATUS_OPEN_FAILED);
    PalStatus status = fillAndClose(handle, content);
    if (status == PAL_STATUS_SUCCESS && !MoveFileExA(draftPath.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        status = palFail(PAL_STATUS_OPEN_FAILED);
    }
    if (status != PAL_STATUS_SUCCESS) DeleteFileA(draftPath.c_str());
    return status;
}

}  // namespace ksr
