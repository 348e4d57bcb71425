// An operation of several commands, written once as a coroutine and run in either of two ways:
//  - in place (scsRunInPlace, any thread): each reply is waited for and each pause slept where it stands, inside one
//    scsOnDevice body, so that nothing else gets to the sensor before the operation ends;
//  - awaited (ScsAwaitedTask, pumping thread): the operation stops at each command and pause, its caller waits in a
//    state of its own, and takes it on once woken. The caller keeps other work for the device back meanwhile.
//
//     ScsTask<PalStatus> eraseBlock(ScsTaskLink& link, uint32_t address) {
//         PAL_CO_TRY(co_await link.ask(scsBuildWriteEnable()));
//         co_await link.pause(kErasePause);
//         co_return co_await waitReady(link);  // a task awaits another as it would call a function
//     }
//
// A task's parameters are copied into it, except references: what they name must outlive the run. Await a task by
// itself, never as an arm of a conditional: gcc 12 destroys such a temporary twice when the awaiting task ends. Nor
// compare what it answers within an if's condition: there the awaiting task was seen never to go on.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "scs/commands/send.h"

namespace ksr {

// Inside a task, these return with co_return in place of return.
#define PAL_CO_TRY(...) PAL_CO_TRY_(PAL_JOIN(tried, __COUNTER__), __VA_ARGS__)
#define PAL_CO_TRY_(status, ...)                                            \
    do {                                                                    \
        const PalStatus status = ::ksr::statusOf(__VA_ARGS__);              \
        if (status != PAL_STATUS_SUCCESS) co_return ::ksr::palFail(status); \
    } while (false)
#define PAL_CO_TRY_ASSIGN(target, ...) PAL_CO_TRY_ASSIGN_(PAL_JOIN(tried, __COUNTER__), target, __VA_ARGS__)
#define PAL_CO_TRY_ASSIGN_(result, target, ...)                  \
    auto result = (__VA_ARGS__);                                 \
    if (!result.ok()) co_return ::ksr::palFail(result.status()); \
    target = *std::move(result)

// A task answers a PalStatus or a Result. It begins when it is awaited or run.
template <class T>
class [[nodiscard]] ScsTask {
public:
    using Value = T;

    struct promise_type {
        std::optional<T> value;
        std::exception_ptr failure;
        std::coroutine_handle<> caller = std::noop_coroutine();

        ScsTask get_return_object() { return ScsTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct BackToCaller {
                std::coroutine_handle<> caller;
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<>) noexcept { return caller; }
                void await_resume() noexcept {}
            };
            return BackToCaller{caller};
        }
        template <class V>
        void return_value(V&& answer) {
            value.emplace(std::forward<V>(answer));
        }
        void unhandled_exception() noexcept { failure = std::current_exception(); }
    };

    ScsTask(ScsTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    ScsTask& operator=(ScsTask&&) = delete;
    ~ScsTask() {
        if (handle_) handle_.destroy();  // and with it whatever it awaits
    }

    // As awaited by another task: it runs now, and the other goes on once it has ended.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        handle_.promise().caller = caller;
        return handle_;
    }
    T await_resume() { return take(); }

    // For a runner.
    void start() { handle_.resume(); }
    bool done() const { return handle_.done(); }
    T take() {
        if (handle_.promise().failure) std::rethrow_exception(handle_.promise().failure);
        return *std::move(handle_.promise().value);
    }

private:
    explicit ScsTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

    std::coroutine_handle<promise_type> handle_;
};

// What a task reaches the sensor through, and where an awaited task waits.
class ScsTaskLink {
public:
    // In place. `device` is the sensor's, and the caller is in a body of scsOnDevice for it.
    ScsTaskLink(ScsSensor& sensor, SensorDevice& device);
    // Awaited, on the pumping thread: a reply calls `wake`, or else sets the service's wake event.
    ScsTaskLink(ScsSensor& sensor, SensorDevice& device, std::function<void()> wake);
    ScsTaskLink(const ScsTaskLink&) = delete;
    ScsTaskLink& operator=(const ScsTaskLink&) = delete;
    ~ScsTaskLink();

    ScsSensor& sensor() const { return sensor_; }
    SensorDevice& device() const { return device_; }
    ScsAsker& asker() const { return *asker_; }
    bool inPlace() const { return !awaiting_; }

    // Awaits what `attempt` gives: it is tried at once, and, while it gives nothing, again each time the task is taken
    // on. In place it must give at once; an attempt that asks through asker() does.
    template <class T>
    auto attempt(std::function<std::optional<T>()> attempt) {
        return Awaiting<T>(*this, std::move(attempt));
    }

    // The reply: the asker's, and so PAL_STATUS_TIMEOUT after kScsTimeout.
    auto ask(Result<ScsCommandRequest> request) {
        return attempt<Result<ScsReplyData>>(
            [this, request = std::move(request)] { return asker_->ask(sensor_, request); });
    }

    // On the library's clock.
    auto pause(Millis duration) {
        return attempt<std::monostate>(
            [this, duration, deadline = Deadline(duration)]() -> std::optional<std::monostate> {
                if (inPlace()) {
                    palSleep(duration);
                } else if (!deadline.passed()) {
                    return waitFor(deadline);
                }
                return std::monostate{};
            });
    }

    // Until `arrived` holds, for data that comes on the fingerprint pipe: its completions run in the service step, or
    // in place in this wait. PAL_STATUS_TIMEOUT after `timeout`.
    auto fingerprintData(std::function<bool()> arrived, Millis timeout) {
        return attempt<PalStatus>(
            [this, arrived = std::move(arrived), deadline = Deadline(timeout), timeout]() -> std::optional<PalStatus> {
                if (inPlace()) return waitInPlace(arrived, timeout);
                if (arrived()) return PAL_STATUS_SUCCESS;
                if (deadline.passed()) return palFail(PAL_STATUS_TIMEOUT);
                return waitFor(deadline);
            });
    }

    // Awaited only. Tries what the task waits for, and takes the task on if it has come: false when it has not.
    bool resume();
    // How long the caller may sleep before it must try again; 0 when nothing is awaited.
    Millis remaining() const;
    // So that a late reply finds nobody.
    void cancel();
    // Awaited: the status of a reply that has come and that the task has not yet taken on.
    std::optional<PalStatus> answered() const;

private:
    template <class T>
    class Awaiting {
    public:
        Awaiting(ScsTaskLink& link, std::function<std::optional<T>()> attempt)
            : link_(link), attempt_(std::move(attempt)) {}
        bool await_ready() {
            value_ = attempt_();
            return value_.has_value();
        }
        void await_suspend(std::coroutine_handle<> task) {
            link_.park(task, [this] {
                value_ = attempt_();
                return value_.has_value();
            });
        }
        T await_resume() { return *std::move(value_); }

    private:
        ScsTaskLink& link_;
        std::function<std::optional<T>()> attempt_;
        std::optional<T> value_;
    };

    void park(std::coroutine_handle<> task, std::function<bool()> ready);
    // Says until when a pause or a wait of the task's may be slept through.
    std::nullopt_t waitFor(const Deadline& deadline);
    PalStatus waitInPlace(const std::function<bool()>& arrived, Millis timeout);

    struct Parked {
        std::coroutine_handle<> task;
        std::function<bool()> ready;
    };

    ScsSensor& sensor_;
    SensorDevice& device_;
    std::unique_ptr<ScsAsker> asker_;
    ScsAwaitingAsker* awaiting_ = nullptr;  // the asker, when the task is awaited
    std::optional<Parked> parked_;
    std::optional<Deadline> sleepUntil_;  // of the pause or wait under way
};

// For a caller that waits in its own state, as long as it has a task out.
class ScsAwaitedWork {
public:
    virtual ~ScsAwaitedWork() = default;
    virtual Millis remaining() const = 0;
    virtual void cancel() = 0;
};

// A task run awaited. It is made by `make`, which is given the link, and begins at the first run().
template <class T>
class ScsAwaitedTask final : public ScsAwaitedWork {
public:
    template <class Make>
    ScsAwaitedTask(ScsSensor& sensor, SensorDevice& device, Make&& make, std::function<void()> wake = {})
        : link_(sensor, device, std::move(wake)), task_(std::forward<Make>(make)(link_)) {}

    // What the task answers, once it has ended; null while it waits. Call again once woken.
    std::optional<T> run() {
        if (!std::exchange(started_, true)) {
            task_.start();
        } else {
            link_.resume();
        }
        if (!task_.done()) return std::nullopt;
        return task_.take();
    }

    Millis remaining() const override { return link_.remaining(); }
    void cancel() override { link_.cancel(); }
    std::optional<PalStatus> answered() const { return link_.answered(); }

private:
    ScsTaskLink link_;  // before the task, which refers to it
    ScsTask<T> task_;
    bool started_ = false;
};

// Runs the task that `make` makes, given the link, to its end, here or as a work item of its own.
template <class Make>
auto scsRunInPlace(ScsSensor& sensor, Make&& make) {
    using Answer = typename std::invoke_result_t<Make, ScsTaskLink&>::Value;
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Answer {
        ScsTaskLink link(sensor, device);
        auto task = make(link);
        task.start();
        while (!task.done()) link.resume();  // in place, nothing is left to wait for
        return task.take();
    });
}

}  // namespace ksr
