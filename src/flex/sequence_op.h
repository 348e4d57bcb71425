// The ops of the compact program with which a Pelmo chip steps through its columns; see docs/imager.md.
#pragma once

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

struct PelmoSequenceOp {
    enum class Kind : uint32_t {
        kNothing = 0,
        kMark = 1,
        kEnd = 2,
        kSetColumn = 3,
        kWait = 4,
        kRepeat = 5,
        kStepUp = 6,
        kStepUpTwo = 7,
        kStepDown = 8,
        kStepDownTwo = 9,
        kWriteRegister = 10,
        kSelectArray = 11,
    };

    Kind kind;
    ByteView raw;          // the op's 1 to 5 bytes, within the program
    uint32_t value = 0;    // the column, the count less one, the register's value, or the seven flags
    uint32_t address = 0;  // kWriteRegister only
};

// Decodes the op at the start of `code`. PAL_STATUS_INVALID_PARAMETER when it is unknown or cut short.
Result<PelmoSequenceOp> scsPelmoDecodeSequenceOp(ByteView code);

}  // namespace ksr
