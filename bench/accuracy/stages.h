// Pictures of an extraction's stages, for whoever must find out why a print fails.
#pragma once

#include "sim/fingers/picture.h"

namespace ksr::accuracy {

// Writes a new file, which takes the rights that the process gives new files.
void writeStagePicture(const std::filesystem::path& file, const sim::Picture& picture);

// Writes m1-01-denoised.pgm and so on into the folder, and last the features drawn over the print.
void writeM1Stages(const sim::Picture& picture, const std::filesystem::path& folder);

// Writes m3-1-working.pgm and so on, enlarged three times.
void writeM3Stages(const sim::Picture& picture, const std::filesystem::path& folder);

}  // namespace ksr::accuracy
