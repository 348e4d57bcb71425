#include "fcl/utility.h"

#include "core/bitmap.h"

namespace ksr {
namespace {

bool seekTo(std::FILE* file, uint32_t offset) { return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0; }

}  // namespace

std::string fclNameWithExtension(std::string_view name) {
    constexpr const char* kExtension = ".qcf";
    return std::string(name) + (name.find(kExtension) == std::string_view::npos ? kExtension : "");
}

Result<uint32_t> fclFileSize(std::FILE* file) {
    const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (size < 0) return palFail(PAL_STATUS_READ_FAILED);
    return static_cast<uint32_t>(size);
}

PalStatus fclFileWriteAt(std::FILE* file, uint32_t offset, ByteView data) {
    if (data.empty()) return PAL_STATUS_SUCCESS;
    const bool written = fitsWithin(offset, data.size(), INT32_MAX) && seekTo(file, offset) &&
                         std::fwrite(data.data(), data.size(), 1, file) == 1;
    return written ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_WRITE_FAILED);
}

PalStatus fclFileInsert(std::FILE* file, uint32_t offset, ByteView data) {
    PAL_TRY_ASSIGN(const uint32_t size, fclFileSize(file));
    if (offset > size) return palFail(PAL_STATUS_INVALID_PARAMETER);
    Bytes tail(size - offset);
    if (!tail.empty() && (!seekTo(file, offset) || std::fread(tail.data(), tail.size(), 1, file) != 1)) {
        return palFail(PAL_STATUS_READ_FAILED);
    }
    PAL_TRY(fclFileWriteAt(file, offset, data));
    return fclFileWriteAt(file, offset + static_cast<uint32_t>(data.size()), tail);
}

PalStatus fclImageSaveBmp(const std::string& path, const KsrImage& image) {
    return palFileWriteAll(path, ksrImageToBmp(image));
}

Bytes fclUnpackNibbles(ByteView packed) {
    ByteWriter pixels;
    for (const uint8_t pair : packed) pixels.u8(pair & 0xF0).u8(static_cast<uint8_t>(pair << 4));
    return pixels.take();
}

}  // namespace ksr
