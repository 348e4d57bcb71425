// The folder that takes the place of the registry, the event log and the trace folder, and the files in it.
#pragma once

#include <unistd.h>

#include <filesystem>

#include "pal/bytes.h"

namespace ksr {

// $KSR_HOME, else "kestrune" in the user's state folder. Looked up at every call, and not created.
std::filesystem::path osHome();

// Creates a folder and its missing parents, for their owner only. True when the folder exists afterwards.
bool osMakePrivateFolder(const std::filesystem::path& folder);

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    ~Descriptor() {
        if (valid()) close(descriptor_);
    }

    bool valid() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }
    bool writeAll(ByteView data) const;

private:
    const int descriptor_;
};

// Opens a file for writing, with further open() flags. A new one is for its owner only.
int osOpenPrivateFile(const std::filesystem::path& path, int flags);

}  // namespace ksr
