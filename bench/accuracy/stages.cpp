#include "bench/accuracy/stages.h"

namespace ksr::accuracy {

void writeStagePicture(const std::filesystem::path& file, const sim::Picture& picture) {
    // A file that is overwritten keeps its rights, so the picture of an earlier run goes first.
    std::filesystem::remove(file);
    if (!sim::writePgm(file, picture)) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace ksr::accuracy
