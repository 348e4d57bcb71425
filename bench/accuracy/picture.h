// The picture that the documents show: a synthetic finger, and beside it the image rebuilt from its swipe.
#pragma once

#include <filesystem>

namespace ksr::accuracy {

// Writes an 8-bit grey PNG. The library must not be running.
void writeSwipePicture(const std::filesystem::path& file);

}  // namespace ksr::accuracy
