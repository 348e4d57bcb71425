// The decoded lines of one swipe as a bitmap, a row for each. One thread at a time.
#pragma once

#include "pal/file.h"

namespace ksr {

class RawDump {
public:
    static constexpr size_t kMemoryCapacity = 1920000;

    // In memory it costs the capture no disk access until it is closed, but holds only so many bytes.
    enum class Medium { File, Memory };

    // `width` is the size of a line, and not 0. PAL_STATUS_OPEN_FAILED when the file cannot be made.
    static Result<RawDump> open(std::string path, uint32_t width, Medium medium);

    // Whole lines. PAL_STATUS_OUT_OF_MEMORY when there is no room for them.
    PalStatus append(ByteView lines) { return insert(rows_, lines); }
    PalStatus prepend(ByteView lines) { return insert(0, lines); }

    // Call it once. Without a line it leaves no file.
    PalStatus close();

private:
    RawDump(std::string path, uint32_t width) : path_(std::move(path)), width_(width) {}

    PalStatus insert(uint32_t row, ByteView lines);

    std::string path_;
    uint32_t width_;
    uint32_t rows_ = 0;
    PalFile file_;  // null in memory
    Bytes memory_;
};

}  // namespace ksr
