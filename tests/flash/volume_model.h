// What a volume holds, as plain data, and random operations that change a volume and such a model alike.
#pragma once

#include <map>
#include <random>

#include "dss/fss/files.h"

namespace ksr::test {

// By path. A directory has no value.
using VolumeContent = std::map<std::string, std::optional<Bytes>>;

inline constexpr char kRoot[] = "/dbroot";

PalStatus writeFile(FssVolume& volume, std::string_view path, ByteView content);
Result<Bytes> readFile(FssVolume& volume, std::string_view path);
Result<VolumeContent> readEverything(FssVolume& volume);

// Bytes that differ from one call to the next.
Bytes randomBytes(std::mt19937& random, size_t size);

size_t pagesOf(const VolumeContent& content);
// The pages that files and directories can have between them.
size_t capacityOf(const FssVolume& volume);

class RandomWorkload {
public:
    // It uses three directories of `namesEach` files each.
    RandomWorkload(uint32_t seed, size_t longestFile, uint32_t namesEach)
        : random_(seed), longestFile_(longestFile), namesEach_(namesEach) {}

    // Creates, rewrites or removes one entry. The model follows if that succeeds.
    PalStatus step(FssVolume& volume);

    const VolumeContent& model() const { return model_; }
    // The content and the pages that the last step asked for, whether or not it got them.
    const VolumeContent& attempted() const { return attempted_; }
    size_t pagesAskedFor() const { return pagesAskedFor_; }

private:
    PalStatus attempt(FssVolume& volume);

    std::mt19937 random_;
    size_t longestFile_;
    uint32_t namesEach_;
    VolumeContent model_;
    VolumeContent attempted_;
    size_t pagesAskedFor_ = 0;
};

}  // namespace ksr::test
