/*
 * Supplies the sets of prints, either read from folders or made up. Loading groups the files by
 * the folder that holds them and sorts each group, because a directory is listed in no certain
 * order. Both ways give prints ordered by finger and then by impression, and leave the resolution
 * at 0, for unknown.
 */
#include "bench/accuracy/print_set.h"

#include <cstdio>
#include <map>

#include "sim/fingers/finger.h"

namespace ksr::accuracy {

std::vector<PrintSet> loadSets(const std::filesystem::path& folder) {
    std::map<std::filesystem::path, std::vector<Print>> byFolder;
    for (const std::filesystem::path& file : std::filesystem::recursive_directory_iterator(folder)) {
        Print print;
        if (file.extension() != ".pgm" ||
            std::sscanf(file.stem().c_str(), "%d_%d", &print.finger, &print.impression) != 2)
            continue;
        const std::optional<sim::Picture> picture = sim::readPgm(file);
        if (!picture) throw std::runtime_error("cannot read " + file.string());
        print.picture = *picture;
        byFolder[file.parent_path()].push_back(std::move(print));
    }
    if (byFolder.empty()) throw std::runtime_error("no <finger>_<impression>.pgm in " + folder.string());

    std::vector<PrintSet> sets;
    for (auto& [path, prints] : byFolder) {
        // Compares numbers and not names, so finger 10 comes after finger 9. Sorting must come
        // before the prints are moved into the set.
        std::ranges::sort(prints, {}, [](const Print& print) { return std::pair(print.finger, print.impression); });
        sets.push_back({path.filename().string(), std::move(prints)});
    }
    return sets;
}

PrintSet syntheticSet() {
    constexpr int kFingers = 10;
    constexpr int kImpressions = 8;
    PrintSet set{"synthetic"};
    for (int number = 1; number <= kFingers; ++number) {
        const sim::Finger finger(number);
        for (int impression = 1; impression <= kImpressions; ++impression) {
            // The argument differs for every print in the set: finger 1 uses 9 to 16, finger 2
            // uses 17 to 24, and finger 10 ends at 88.
            set.prints.push_back({number, impression, finger.impression(number * kImpressions + impression)});
        }
    }
    return set;
}

}  // namespace ksr::accuracy
