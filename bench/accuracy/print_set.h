// The pictures that are measured on.
#pragma once

#include <string>

#include "sim/fingers/picture.h"

namespace ksr::accuracy {

struct Print {
    int finger = 0;
    int impression = 0;  // from 1
    sim::Picture picture;
    uint32_t resolution = 0;  // pixels per inch; 0 when unknown
};

struct PrintSet {
    std::string name;
    std::vector<Print> prints;  // by finger, then by impression
};

// One set for each folder, at or below this one, that holds files named <finger>_<impression>.pgm. Throws if none does.
std::vector<PrintSet> loadSets(const std::filesystem::path& folder);

// Ten fingers, eight times each.
PrintSet syntheticSet();

}  // namespace ksr::accuracy
