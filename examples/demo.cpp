// Enrols two people, recognises them and refuses a stranger. The sensor and the fingers are simulated; everything else
// is what an application does.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ksr/ksr.h"
#include "ksr_sim.h"

namespace {

constexpr uint32_t kRightIndexFinger = 2;
constexpr uint32_t kGreetingKey = 1;
constexpr auto kSensorPatience = std::chrono::seconds(60);  // for the sensor to be ready, after plugging or an owner
constexpr size_t kOwnerSecretSize = 32;

void expect(PalStatus status, const char* what, PalStatus wanted = PAL_STATUS_SUCCESS) {
    if (status != wanted) throw std::runtime_error(std::string(what) + " gave status " + std::to_string(status));
}

KsrBuffer bufferOf(std::string& text) {
    return {static_cast<uint32_t>(text.size()), reinterpret_cast<uint8_t*>(text.data())};
}

std::string textOf(KsrBuffer buffer) { return {buffer.data, buffer.data + buffer.length}; }

struct Options {
    std::string sensor = "sorvix-430";
    uint32_t engine = KSR_MATCHER_M1;
    bool databaseInSensor = false;
};

// The running library, with the sensor and the application's storage open.
class Reader {
public:
    explicit Reader(const Options& options) {
        KsrSystem* system = nullptr;
        expect(ksrStartup(&system, 0, nullptr), "ksrStartup");
        system_.reset(system);
        expect(ksrClientCreateSys(system, &client_), "ksrClientCreateSys");
        expect(ksrClientEventsAddCallback(client_, onEvent, this), "ksrClientEventsAddCallback");
        openSensor();
        KsrSecurityInfo security{};
        expect(ksrSensorGetSecurityInfo(sensor, &security), "ksrSensorGetSecurityInfo");
        if (security.ownable && !security.owned) takeOwnership();

        const std::string locator = options.databaseInSensor ? "sensor://" + deviceName_ : "file://users.db";
        KsrHandle database = 0;
        expect(ksrDatabaseOpenA(client_, locator.c_str(), &database), "ksrDatabaseOpenA");
        expect(ksrDatabaseCreateAppStorage(database, "demo", 0, &storage), "ksrDatabaseCreateAppStorage");
    }

    KsrHandle sensor = 0;
    KsrHandle storage = 0;

private:
    // This runs on the library's thread, and must not block.
    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event) {
        auto& self = *static_cast<Reader*>(context);
        if (event->id != KSR_EVENT_SENSOR_READY) return;
        const std::lock_guard lock(self.mutex_);
        self.ready_ = {static_cast<const char*>(event->data), event->status};
        self.announced_.notify_one();
    }

    // Gives the status that the sensor was announced with.
    uint32_t openSensor() {
        std::unique_lock lock(mutex_);
        if (!announced_.wait_for(lock, kSensorPatience, [&] { return ready_.has_value(); })) {
            throw std::runtime_error("no sensor became ready");
        }
        const auto [name, status] = *std::exchange(ready_, std::nullopt);
        lock.unlock();
        deviceName_ = name;
        expect(ksrSensorOpenA(client_, name.c_str(), &sensor), "ksrSensorOpenA");
        return status;
    }

    void takeOwnership() {
        std::puts("Taking ownership of the sensor");
        uint8_t secret[kOwnerSecretSize];  // a real application keeps it, to give the sensor up again
        expect(palCryptoRng(secret, sizeof secret), "palCryptoRng");
        const KsrOwnerKey key{sizeof secret, secret};
        expect(ksrSensorSetOwner(sensor, &key, nullptr, nullptr), "ksrSensorSetOwner");
        expect(ksrSensorClose(sensor), "ksrSensorClose");
        expect(static_cast<PalStatus>(openSensor()), "the owned sensor");
    }

    std::mutex mutex_;
    std::condition_variable announced_;
    std::optional<std::pair<std::string, uint32_t>> ready_;
    std::string deviceName_;
    KsrHandle client_ = 0;
    // Shutting down closes everything. It comes last, so that no event arrives after the rest has gone.
    std::unique_ptr<KsrSystem, decltype(&ksrShutdown)> system_{nullptr, ksrShutdown};
};

// Someone who swipes when asked, never twice in quite the same way.
struct Person {
    void swipe() { ksrSimSwipeFinger(device, finger, ++swipes); }

    std::string name;
    uint32_t finger;  // the simulator's number for it
    KsrSimSensor* device;
    uint32_t swipes = 0;
    std::string takenFor = {};
};

void saveBitmap(KsrHandle image) {
    uint32_t size = 0;
    if (ksrImageToBitmapBits(image, nullptr, &size) != PAL_STATUS_SUCCESS) return;
    std::string bitmap(size, 0);
    if (ksrImageToBitmapBits(image, bufferOf(bitmap).data, &size) != PAL_STATUS_SUCCESS) return;
    std::ofstream("swipe.bmp", std::ios::binary) << bitmap;
    std::filesystem::permissions("swipe.bmp", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

void greet(Person& person, const KsrExMatchRecord& match) {
    person.takenFor = textOf(match.userId);
    std::printf("  %s\n", textOf(match.payload).c_str());
}

// This runs inside the workflow's call. What the event points to goes when it returns.
void KSR_CALL onProgress(PalStatus, void* context, const KsrEvent* event) {
    Person& person = *static_cast<Person*>(context);
    if (event->id == KSR_EX_EVENT_ENROLL_SWIPE || event->id == KSR_EX_EVENT_MATCH_SWIPE) person.swipe();
    if (!event->data) return;

    switch (event->id) {
        case KSR_EX_EVENT_IMAGE: return saveBitmap(*static_cast<const KsrHandle*>(event->data));
        case KSR_EX_EVENT_VERIFY_DONE: return greet(person, *static_cast<const KsrExMatchRecord*>(event->data));
        case KSR_EX_EVENT_IDENTIFY_DONE: return greet(person, *static_cast<KsrExMatchList*>(event->data)->records);
        case KSR_EX_EVENT_ENROLL_PROGRESS: {
            const auto& progress = *static_cast<const KsrExProgress*>(event->data);
            std::printf("  swipe %u: %u%%%s\n", progress.captures, progress.percent,
                        progress.rejected ? ", please try again" : "");
        }
    }
}

void enrol(const Reader& reader, uint32_t engine, Person& person) {
    std::printf("Enrolling %s\n", person.name.c_str());
    const KsrBuffer userId = bufferOf(person.name);
    std::string greeting = "Welcome, " + person.name + "!";  // only this finger brings it back
    const KsrExPayloadEntry entry{kGreetingKey, bufferOf(greeting).length, bufferOf(greeting).data};
    expect(ksrExEnrollUser(reader.sensor, engine, reader.storage, &userId, 1, &entry, kRightIndexFinger, onProgress,
                           &person),
           "ksrExEnrollUser");
}

PalStatus verify(const Reader& reader, uint32_t engine, Person& person, std::string claimed) {
    std::printf("%s claims to be %s\n", person.name.c_str(), claimed.c_str());
    const KsrBuffer userId = bufferOf(claimed);
    return ksrExVerifyUser(reader.sensor, engine, reader.storage, &userId, kGreetingKey, onProgress, &person);
}

PalStatus identify(const Reader& reader, uint32_t engine, Person& person) {
    std::printf("%s swipes without giving a name\n", person.name.c_str());
    return ksrExIdentifyUser(reader.sensor, engine, reader.storage, kGreetingKey, onProgress, &person);
}

// The simulated sensor, plugged in for as long as it lives.
class SimulatedSensor {
public:
    explicit SimulatedSensor(const std::string& profile) {
        if (ksrSimPlug(profile.c_str(), &sensor_) != KSR_SIM_OK) throw std::runtime_error("no simulated " + profile);
    }
    SimulatedSensor(const SimulatedSensor&) = delete;
    ~SimulatedSensor() { ksrSimUnplug(sensor_); }

    KsrSimSensor* get() const { return sensor_; }

private:
    KsrSimSensor* sensor_ = nullptr;
};

void run(const Options& options) {
    const SimulatedSensor device(options.sensor);
    Person alice{"Alice", 1, device.get()};
    Person bob{"Bob", 2, device.get()};
    Person mallory{"Mallory", 3, device.get()};
    const uint32_t engine = options.engine;
    {
        const Reader reader(options);
        enrol(reader, engine, alice);
        enrol(reader, engine, bob);
        expect(verify(reader, engine, alice, "Alice"), "verifying Alice");
        expect(identify(reader, engine, bob), "identifying Bob");
        if (bob.takenFor != bob.name) throw std::runtime_error("Bob was taken for " + bob.takenFor);
        expect(identify(reader, engine, mallory), "identifying a stranger", KSR_STATUS_NOT_IDENTIFIED);
        std::puts("  Unknown finger.");
        expect(verify(reader, engine, mallory, "Alice"), "verifying a stranger", KSR_STATUS_NOT_VERIFIED);
        std::puts("  Refused.");
    }
    std::puts("Restarting the library");
    const Reader reader(options);
    expect(verify(reader, engine, alice, "Alice"), "verifying Alice again");
}

// The files go here, and so do the library's settings and event log where they are files. It keeps the picture of a
// finger, so it is for the user alone wherever the standard library can say so, and it stays when the demo ends.
std::filesystem::path enterOwnFolder() {
    const auto folder = std::filesystem::temp_directory_path() / ("ksr-demo-" + std::to_string(std::random_device()()));
    if (!std::filesystem::create_directory(folder)) throw std::runtime_error(folder.string() + " is taken");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::filesystem::current_path(folder);
    static std::string home = "KSR_HOME=" + folder.string();
    putenv(home.data());
    return std::filesystem::canonical(folder);
}

// What a run may leave in the folder, and what each is.
constexpr std::pair<const char*, const char*> kLeftInFolder[] = {
    {"swipe.bmp", "the last swipe"},
    {"users.db", "the database, which a run removes only when it succeeds"},
    {"events.log", "the library's event log"},
    {"settings", "the library's settings"},
};

// Where the standard library cannot take rights away, as on Windows, the folder keeps those it was given.
bool onlyOwnerCanOpen(const std::filesystem::path& folder) {
    using std::filesystem::perms;
    std::error_code unknown;
    const perms granted = std::filesystem::status(folder, unknown).permissions();
    return !unknown && (granted & (perms::group_all | perms::others_all)) == perms::none;
}

void tellWhatStays(const std::filesystem::path& folder, std::FILE* to) {
    std::fprintf(to, "The folder %s stays until you remove it. %s It holds:\n", folder.string().c_str(),
                 onlyOwnerCanOpen(folder) ? "Only you can open it."
                                          : "It has the rights that new folders get there, which the standard "
                                            "library cannot narrow on this system.");
    for (const auto& [name, what] : kLeftInFolder) {
        std::error_code unknown;
        if (std::filesystem::exists(folder / name, unknown)) std::fprintf(to, "  %-11s %s\n", name, what);
    }
}

bool hasFlash(const std::string& profile) { return ksrSimProfileFlashSize(profile.c_str()) != 0; }

bool isProfile(const std::string& name) {
    for (uint32_t i = 0; const char* profile = ksrSimProfileName(i); ++i) {
        if (name == profile) return true;
    }
    return false;
}

std::optional<Options> parseOptions(const std::vector<std::string>& words) {
    Options options;
    for (size_t i = 0; i < words.size(); i += 2) {
        const std::string value = i + 1 < words.size() ? words[i + 1] : "";
        if (words[i] == "--sensor" && isProfile(value)) {
            options.sensor = value;
        } else if (words[i] == "--engine" && (value == "m1" || value == "m3")) {
            options.engine = value == "m1" ? KSR_MATCHER_M1 : KSR_MATCHER_M3;
        } else if (words[i] == "--database" && (value == "file" || value == "sensor")) {
            options.databaseInSensor = value == "sensor";
        } else {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int count, char** arguments) {
    const std::vector<std::string> words(arguments + 1, arguments + count);
    const std::optional<Options> options = parseOptions(words);
    if (!options) {
        std::puts("usage: ksr-demo [--sensor PROFILE] [--engine m1|m3] [--database file|sensor]\nprofiles:");
        for (uint32_t i = 0; const char* profile = ksrSimProfileName(i); ++i) {
            std::printf("  %s%s\n", profile, hasFlash(profile) ? "" : " (no flash, so only --database file)");
        }
        return words.front() == "--help" ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (options->databaseInSensor && !hasFlash(options->sensor)) {
        std::fprintf(stderr, "ksr-demo: %s has no flash to keep a database in; try --database file\n",
                     options->sensor.c_str());
        return EXIT_FAILURE;
    }
    std::filesystem::path folder;
    try {
        folder = enterOwnFolder();
        run(*options);
        std::filesystem::remove("users.db");
        tellWhatStays(folder, stdout);
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ksr-demo: %s\n", error.what());
        if (!folder.empty()) tellWhatStays(folder, stderr);
        return EXIT_FAILURE;
    }
}
