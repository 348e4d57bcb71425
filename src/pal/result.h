// How failures travel: a PalStatus, or a Result<T> where success carries a value.
//
//     Result<Bytes> readRecord(File& file) {
//         PAL_TRY_ASSIGN(const uint32_t size, file.size());
//         if (size > kLongestRecord) return palFail(PAL_STATUS_SIZE_MISMATCH);
//         Bytes record(size);
//         PAL_TRY(file.read(record));
//         return record;
//     }
//
// Both macros and palFail leave a trace record, so a trace shows the whole road of a failure.
#pragma once

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "ksr/status.h"
#include "pal/trace.h"

namespace ksr {

// A value, or the status that says why there is none.
template <class T>
class [[nodiscard]] Result {
public:
    // Success without a value is a contradiction, and is kept from passing as success.
    Result(PalStatus failure) : status_(failure == PAL_STATUS_SUCCESS ? PAL_STATUS_FAILED : failure) {}

    template <class U = T>
        requires(std::is_convertible_v<U, T> && !std::is_same_v<std::remove_cvref_t<U>, PalStatus> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U&& value) : value_(std::in_place, std::forward<U>(value)) {}

    bool ok() const { return value_.has_value(); }
    PalStatus status() const { return status_; }

    // These throw when there is no value.
    T& operator*() & { return value_.value(); }
    const T& operator*() const& { return value_.value(); }
    T&& operator*() && { return std::move(value_).value(); }
    T* operator->() { return &value_.value(); }
    const T* operator->() const { return &value_.value(); }

    T valueOr(T fallback) const { return value_.value_or(std::move(fallback)); }

private:
    PalStatus status_ = PAL_STATUS_SUCCESS;
    std::optional<T> value_;
};

inline PalStatus statusOf(PalStatus status) { return status; }

template <class T>
PalStatus statusOf(const Result<T>& result) {
    return result.status();
}

// Traces a failure where it arises, and gives it back.
inline PalStatus palFail(PalStatus status, std::source_location where = std::source_location::current()) {
    palTrace(PAL_TRACE_LEVEL_WARNING, where);
    return status;
}

// For a step whose failure changes nothing for its caller: leaves a trace of the failure, and goes on.
template <class Outcome>
void palTolerate(const Outcome& outcome, std::source_location where = std::source_location::current()) {
    if (statusOf(outcome) != PAL_STATUS_SUCCESS) palTrace(PAL_TRACE_LEVEL_WARNING, where);
}

// For steps that must all run whatever happens. Run the earlier one before the call: arguments have no order.
inline PalStatus firstFailure(PalStatus earlier, PalStatus later) {
    return earlier != PAL_STATUS_SUCCESS ? earlier : later;
}

// Runs `body`, which returns a PalStatus or nothing, and turns an exception into a status. It stands wherever one
// must not pass: at the exports, around each work item, at the root of each thread.
template <class Body>
PalStatus palGuarded(Body&& body, std::source_location where = std::source_location::current()) noexcept {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return PAL_STATUS_SUCCESS;
        } else {
            return body();
        }
    } catch (const std::bad_alloc&) {
        palTrace(PAL_TRACE_LEVEL_ERROR, where);
        return PAL_STATUS_OUT_OF_MEMORY;
    } catch (...) {
        palTrace(PAL_TRACE_LEVEL_ERROR, where);
        return PAL_STATUS_FAILED;
    }
}

}  // namespace ksr

#define PAL_JOIN_(a, b) a##b
#define PAL_JOIN(a, b) PAL_JOIN_(a, b)

// Returns the status of a failed PalStatus or Result from the enclosing function.
#define PAL_TRY(...) PAL_TRY_(PAL_JOIN(tried, __COUNTER__), __VA_ARGS__)
#define PAL_TRY_(status, ...)                                            \
    do {                                                                 \
        const PalStatus status = ::ksr::statusOf(__VA_ARGS__);           \
        if (status != PAL_STATUS_SUCCESS) return ::ksr::palFail(status); \
    } while (false)

// The same for a Result whose value is wanted: `target` is a declaration or an existing variable.
#define PAL_TRY_ASSIGN(target, ...) PAL_TRY_ASSIGN_(PAL_JOIN(tried, __COUNTER__), target, __VA_ARGS__)
#define PAL_TRY_ASSIGN_(result, target, ...)                  \
    auto result = (__VA_ARGS__);                              \
    if (!result.ok()) return ::ksr::palFail(result.status()); \
    target = *std::move(result)
