// An application from its first call to its last: it loads the library, starts it, and opens a simulated sensor that is
// plugged in afterwards. Whatever goes wrong is thrown. One at a time, on one thread.
#pragma once

#include <future>
#include <stdexcept>

#include "ksr/ksr.h"
#include "pal/os/module.h"
#include "sim/firmware/sensor.h"
#include "sim/host/host.h"

namespace ksr::test {

inline void require(bool holds, const std::string& complaint) {
    if (!holds) throw std::runtime_error(complaint);
}

struct Person {
    std::string name;  // also the user id, and the payload
    uint32_t finger;   // the seed of a synthetic one
    uint32_t engine;
};

class Application {
public:
    explicit Application(const std::filesystem::path& library);
    ~Application();

    // Gives the application storage of that file, which stays open until the end.
    KsrHandle openDatabase(const std::filesystem::path& file);

    void enrol(KsrHandle storage, const Person& person);
    // Whether a swipe of `finger` passes for that person's, and brings back the payload.
    bool verifies(KsrHandle storage, const Person& claimed, uint32_t finger);

    Bytes exportTemplate(KsrHandle storage, const Person& person);
    void importTemplate(KsrHandle storage, const Person& person, ByteView container);

private:
    template <class Function>
    Function* exported(const char* name) const;

    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event);

    const std::unique_ptr<Module> library_;
    sim::Host host_;
    const std::shared_ptr<sim::Sensor> device_ = std::make_shared<sim::Sensor>("sorvix-430");
    std::promise<void> ready_;
    KsrSystem* system_ = nullptr;
    KsrHandle client_ = 0;
    KsrHandle sensor_ = 0;
};

}  // namespace ksr::test
