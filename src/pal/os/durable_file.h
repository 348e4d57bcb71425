// A file that must survive a crash: created whole, held by one opener at a time, and synced on request.
#pragma once

#include <memory>
#include <string>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// Closed by its destructor, which does not sync. One thread at a time.
class DurableFile {
public:
    // Opens an existing file and keeps every other opener out, in this process or another.
    // PAL_STATUS_NOT_FOUND when it is missing, otherwise PAL_STATUS_OPEN_FAILED.
    static Result<std::unique_ptr<DurableFile>> open(const std::string& path);

    // Makes a file that only its owner and the machine's administrators can reach. It appears with all of its content
    // or not at all, and never replaces another. PAL_STATUS_OPEN_FAILED or PAL_STATUS_WRITE_FAILED.
    static PalStatus create(const std::string& path, ByteView content);

    virtual ~DurableFile() = default;

    // Reads from the start until the span is full or the file ends, and gives the count. PAL_STATUS_READ_FAILED.
    virtual Result<size_t> readFromStart(ByteSpan bytes) = 0;

    // These fail with PAL_STATUS_WRITE_FAILED.
    virtual PalStatus write(uint32_t offset, ByteView bytes) = 0;
    virtual PalStatus sync() = 0;
    virtual PalStatus makeEmpty() = 0;
};

}  // namespace ksr
