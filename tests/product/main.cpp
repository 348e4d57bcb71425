// product_check LIBRARY {STEP FOLDER}...
//
//   write   enrols a person with each engine, and leaves their databases and exported templates in the folder
//   read    verifies them against such a folder, which another build may have written
//   reload  loads the library, verifies against such a folder and unloads it, again and again
//
// No step may leave a thread or a window behind.
#include <cstdio>
#include <map>
#include <thread>

#include "pal/file.h"
#include "tests/product/application.h"
#include "tests/product/os/census.h"

namespace ksr::test {
namespace {

namespace fs = std::filesystem;

constexpr size_t kReloads = 20;
constexpr uint32_t kStrangersFinger = 3;
const Person kPeople[] = {{"Alice", 1, KSR_MATCHER_M1}, {"Bob", 2, KSR_MATCHER_M3}};

fs::path databaseOf(const fs::path& folder, const Person& person) { return folder / (person.name + ".db"); }
std::string exportOf(const fs::path& folder, const Person& person) {
    return (folder / (person.name + ".export")).string();
}

void writeFolder(const fs::path& library, const fs::path& folder) {
    fs::create_directories(folder);
    Application application(library);
    for (const Person& person : kPeople) {
        fs::remove(databaseOf(folder, person));
        const KsrHandle storage = application.openDatabase(databaseOf(folder, person));
        application.enrol(storage, person);
        const Bytes container = application.exportTemplate(storage, person);
        require(palFileWriteAll(exportOf(folder, person), container) == PAL_STATUS_SUCCESS, "cannot write an export");
    }
}

void readFolder(const fs::path& library, const fs::path& folder) {
    fs::remove(folder / "imported.db");
    Application application(library);
    const KsrHandle imported = application.openDatabase(folder / "imported.db");
    for (const Person& person : kPeople) {
        const KsrHandle stored = application.openDatabase(databaseOf(folder, person));
        require(application.verifies(stored, person, person.finger), person.name + " is refused by the database");
        require(!application.verifies(stored, person, kStrangersFinger), "a stranger passes for " + person.name);

        const Result<Bytes> container = palFileReadAll(exportOf(folder, person));
        require(container.ok(), "cannot read an export");
        application.importTemplate(imported, person, *container);
        require(application.verifies(imported, person, person.finger), person.name + " is refused after the import");
    }
}

void reload(const fs::path& library, const fs::path& folder) {
    for (size_t round = 0; round < kReloads; ++round) {
        const Person& person = kPeople[round % std::size(kPeople)];
        require(!palFindLoadedLibrary(library.filename().string()), "the library has stayed loaded");
        Application application(library);
        const KsrHandle stored = application.openDatabase(databaseOf(folder, person));
        require(application.verifies(stored, person, person.finger), person.name + " is refused");
    }
}

// The system may go on listing a thread for a moment after it has been joined.
void requireCensus(const Census& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (Census now = takeCensus(); now != wanted; now = takeCensus()) {
        require(std::chrono::steady_clock::now() < end, "left with " + std::to_string(now.threads) + " threads and " +
                                                            std::to_string(now.windows) + " windows");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace ksr::test

int main(int count, char** arguments) try {
    using namespace ksr::test;
    const std::map<std::string, decltype(&reload)> steps{
        {"write", writeFolder}, {"read", readFolder}, {"reload", reload}};
    require(count >= 4 && count % 2 == 0, "usage: product_check LIBRARY {write|read|reload FOLDER}...");
    startSystemThreads();
    const Census before = takeCensus();
    require(before.threads != 0, "the threads cannot be counted");
    for (int i = 2; i < count; i += 2) {
        require(steps.contains(arguments[i]), std::string(arguments[i]) + " is no step");
        steps.at(arguments[i])(arguments[1], arguments[i + 1]);
        requireCensus(before);
        std::printf("%s %s: passed\n", arguments[i], arguments[i + 1]);
        std::fflush(stdout);
    }
    return EXIT_SUCCESS;
} catch (const std::exception& error) {
    std::fprintf(stderr, "product_check: %s\n", error.what());
    return EXIT_FAILURE;
}
