// The output formats that a client has chosen. They are only kept: no call of the interface sets or reads them.
#pragma once

#include <array>
#include <optional>

#include "pal/locked.h"
#include "pal/result.h"

namespace ksr {

struct OutputFormat {
    enum class Kind : uint32_t { Wide5 = 5, Wide6 = 6, Narrow = 10 };

    Kind kind;
    uint32_t sampleBits;  // 16, 24 or 32 for the wide kinds, 8 for the narrow one
    uint32_t data;

    bool operator==(const OutputFormat&) const = default;
};

// Three formats, each under its selector. Any thread may use them.
class OutputFormats {
public:
    static constexpr uint32_t kCount = 3;
    static constexpr uint32_t kAll = kCount;  // the selector that sets or clears every one

    // PAL_STATUS_INVALID_PARAMETER for an unknown selector or kind, or sample bits that the kind does not have.
    PalStatus set(uint32_t selector, const OutputFormat& format);
    PalStatus clear(uint32_t selector) { return store(selector, std::nullopt); }

    using Table = std::array<std::optional<OutputFormat>, kCount>;
    Table get() const { return table_.get(); }

private:
    PalStatus store(uint32_t selector, const std::optional<OutputFormat>& format);

    Locked<Table> table_;
};

}  // namespace ksr
