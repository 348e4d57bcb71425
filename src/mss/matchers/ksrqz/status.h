// How engine M3 reports failures. Its codes never leave the matcher subsystem: the adapter maps them to PalStatus.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace ksr::m3 {

// Numbered as Windows result codes; the engine's own have the high half 0x87C3.
enum class [[nodiscard]] Status : uint32_t {
    kOk = 0,
    kInvalidArgument = 0x80070057,
    kWrongObject = 0x80070006,  // the object is not of the kind that the format holds
    kMoreData = 0x800700EA,     // a buffer is too small, or a record ends too early
    kInternalError = 0x8007054F,
    kTooLittleFingerprint = 0x80048004,
    kPurposeNotAllowed = 0x87C3001D,
    kBadImageRecord = 0x87C30022,
    kBadMinutiaeRecord = 0x87C30024,
    kEnrollmentNotReady = 0x87C30025,
    kNoFingerView = 0x87C3010A,
};

// A value, or the status that says why there is none.
template <class T>
class [[nodiscard]] Outcome {
public:
    Outcome(Status failure) : status_(failure == Status::kOk ? Status::kInternalError : failure) {}
    Outcome(T value) : value_(std::move(value)) {}

    bool ok() const { return value_.has_value(); }
    Status status() const { return status_; }

    // These throw when there is no value.
    const T& operator*() const& { return value_.value(); }
    T operator*() && { return std::move(value_).value(); }
    const T* operator->() const { return &value_.value(); }

private:
    Status status_ = Status::kOk;
    std::optional<T> value_;
};

}  // namespace ksr::m3

// Returns a Status other than kOk from the enclosing function.
#define M3_TRY(...)                                                                 \
    do {                                                                            \
        if (const Status tried = (__VA_ARGS__); tried != Status::kOk) return tried; \
    } while (false)
