// A host database that is as large as one application storage gets: 199 users of 10 templates of 1,100 bytes.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "ksr/ksr.h"
#include "pal/file.h"

namespace {

using ksr::Bytes;

constexpr int kUsers = 199;
constexpr int kTemplatesEach = 10;
constexpr uint32_t kTemplateSize = 1100;

void must(PalStatus status) {
    if (status != PAL_STATUS_SUCCESS) throw std::runtime_error("status " + std::to_string(status));
}

class FullDatabase {
public:
    static FullDatabase& instance() {
        static FullDatabase shared;
        return shared;
    }

    void open() {
        must(ksrDatabaseOpenA(client_, ("file://" + path_).c_str(), &database_));
        must(ksrDatabaseCreateAppStorage(database_, "bench", 0, &app_));
    }
    void close() { must(ksrDatabaseClose(database_)); }

    void storeUser() {
        const Bytes data(kTemplateSize, 0x5A);
        KsrHandle user = 0;
        must(ksrDatabaseCreateUser(app_, &user));
        must(ksrDatabaseSetUserData(user, 1, data.data(), 32));
        for (int i = 0; i < kTemplatesEach; ++i) {
            KsrHandle stored = 0;
            must(ksrDatabaseCreateTemplate(user, &stored));
            must(ksrDatabaseSetTemplateData(stored, 1, data.data(), kTemplateSize));
        }
        must(ksrDatabaseCloseUser(user));
    }

    void deleteUser() {
        KsrHandle user = 0;
        must(ksrDatabaseOpenFirstUser(app_, &user));
        must(ksrDatabaseDeleteUser(user));
        must(ksrDatabaseCloseUser(user));
    }

    int readTemplates() {
        int count = 0;
        KsrHandle user = 0;
        for (PalStatus end = ksrDatabaseOpenFirstUser(app_, &user); !end; end = ksrDatabaseOpenNextUser(app_, &user)) {
            count += readTemplatesOf(user);
            must(ksrDatabaseCloseUser(user));
        }
        return count;
    }

    Bytes image() const { return *ksr::palFileReadAll(path_); }
    void replaceImage(const Bytes& bytes) const { must(ksr::palFileWriteAll(path_, bytes)); }

private:
    FullDatabase() {
        must(ksrStartup(&system_, 0, nullptr));
        must(ksrClientCreateSys(system_, &client_));
        open();
        for (int i = 0; i < kUsers; ++i) storeUser();
        close();
    }

    ~FullDatabase() {
        ksrShutdown(system_);
        ksr::palFileRemove(path_);
    }

    static int readTemplatesOf(KsrHandle user) {
        int count = 0;
        KsrHandle stored = 0;
        for (PalStatus end = ksrDatabaseOpenFirstTemplate(user, &stored); !end; ++count) {
            uint8_t* data = nullptr;
            uint32_t length = 0;
            must(ksrDatabaseGetTemplateData(stored, 1, &data, &length));
            ksrBufferFree(data);
            must(ksrDatabaseCloseTemplate(stored));
            end = ksrDatabaseOpenNextTemplate(user, &stored);
        }
        return count;
    }

    const std::string path_ =
        (std::filesystem::temp_directory_path() / ("ksr-bench-" + std::to_string(std::random_device()()))).string();
    KsrSystem* system_ = nullptr;
    KsrHandle client_ = 0;
    KsrHandle database_ = 0;
    KsrHandle app_ = 0;
};

void DatabaseOpen(benchmark::State& state) {
    FullDatabase& database = FullDatabase::instance();
    for (auto _ : state) {
        database.open();
        database.close();
    }
}

// There is no system file then, so every page is scanned and a new one is written.
void DatabaseOpenAfterCrash(benchmark::State& state) {
    FullDatabase& database = FullDatabase::instance();
    database.open();
    database.deleteUser();
    database.storeUser();
    const Bytes crashed = database.image();
    for (auto _ : state) {
        state.PauseTiming();
        database.close();
        database.replaceImage(crashed);
        state.ResumeTiming();
        database.open();
    }
    database.close();
}

void DatabaseReadEveryTemplate(benchmark::State& state) {
    FullDatabase& database = FullDatabase::instance();
    database.open();
    for (auto _ : state) state.counters["templates"] = database.readTemplates();
    database.close();
}

double kilobytesInChangedSectors(const Bytes& before, const Bytes& after) {
    constexpr size_t kSector = 512;
    size_t changed = 0;
    for (size_t at = 0; at < before.size(); at += kSector) {
        if (!ksr::sameBytes(ksr::slice(before, at, kSector), ksr::slice(after, at, kSector))) changed += kSector;
    }
    return static_cast<double>(changed) / 1024;
}

void DatabaseStoreOneUser(benchmark::State& state) {
    FullDatabase& database = FullDatabase::instance();
    database.open();
    double kilobytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        database.deleteUser();
        const Bytes before = database.image();
        state.ResumeTiming();
        database.storeUser();
        state.PauseTiming();
        kilobytes += kilobytesInChangedSectors(before, database.image());
        state.ResumeTiming();
    }
    state.counters["KB changed"] = benchmark::Counter(kilobytes, benchmark::Counter::kAvgIterations);
    database.close();
}

BENCHMARK(DatabaseOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DatabaseOpenAfterCrash)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DatabaseReadEveryTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DatabaseStoreOneUser)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
