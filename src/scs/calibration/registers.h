// The registers of the analogue front end, and the script records that set them.
#pragma once

#include "pal/bytes.h"

namespace ksr {

// A setting that shares its register with others.
struct ScsRegisterField {
    uint32_t address;
    uint32_t keepMask;
    int shift;
};

inline constexpr ScsRegisterField kSorvixCf1{0x200C, 0xFFFF00FD, 0};
inline constexpr ScsRegisterField kSorvixCf2{0x2010, 0xFFFF00FD, 0};
inline constexpr ScsRegisterField kSorvixAdcDelay{0x2014, 0xFF00FFFF, 16};
inline constexpr uint32_t kSorvixPgaOffset = 0x300420C8;
inline constexpr uint32_t kSorvixAmplifiersZ0 = 0x30042104;  // a register for each
inline constexpr uint32_t kSorvixAmplifiersZ1 = 0x30042144;
inline constexpr uint32_t kSorvixPgaGainZ0 = 0x30042120;
inline constexpr uint32_t kSorvixPgaGainZ1 = 0x30042160;

inline constexpr ScsRegisterField kPelmoCf1{0x30000348, 0xFFFFF0FF, 8};
inline constexpr ScsRegisterField kPelmoCf2{0x3000034C, 0xFFFFF0FF, 8};
inline constexpr ScsRegisterField kPelmoAmplifiers{0x30000320, 0xFFFC007F, 7};  // 5 bits LNA2B, 1 VGAA, 5 VGAB
inline constexpr ScsRegisterField kPelmoPgaGain{0x30000320, 0xFFFFFFC3, 2};
inline constexpr uint32_t kPelmoLna1b = 0x30000324;
inline constexpr uint32_t kPelmoAdcDelay = 0x3000071C;

enum class ScsScriptRecord : uint16_t {
    SorvixWrite = 3,
    SorvixModify = 5,
    Sweep = 13,
    GainTable = 14,
    FrameLength = 17,
    PelmoWrite = 32,
    PelmoModify = 33,
    // The sensor skips these; they are for the host.
    Cf1Table = 0x8001,
    Cf2Table = 0x8002,
    ColumnRanges = 0x8003,
};

// Builds a script (flex/record_stream.h) from front to back.
class ScsScriptWriter {
public:
    ScsScriptWriter& record(ScsScriptRecord kind, ByteView payload) {
        out_.u16(static_cast<uint16_t>(kind)).u16(static_cast<uint16_t>(payload.size())).bytes(payload);
        return *this;
    }

    ScsScriptWriter& sorvixWrite(uint32_t address, uint32_t value) {
        return record(ScsScriptRecord::SorvixWrite, ByteWriter().u32(address).u32(value).u8(sizeof value).take());
    }
    ScsScriptWriter& sorvixModify(ScsRegisterField field, uint32_t value) {
        return modify(ScsScriptRecord::SorvixModify, ByteWriter().u16(static_cast<uint16_t>(field.address)), field,
                      value);
    }
    ScsScriptWriter& pelmoWrite(uint32_t address, uint32_t value) {
        return record(ScsScriptRecord::PelmoWrite, ByteWriter().u32(address).u32(value).take());
    }
    ScsScriptWriter& pelmoModify(ScsRegisterField field, uint32_t value) {
        return modify(ScsScriptRecord::PelmoModify, ByteWriter().u32(field.address), field, value);
    }

    Bytes take() { return out_.take(); }

private:
    ScsScriptWriter& modify(ScsScriptRecord kind, ByteWriter& address, ScsRegisterField field, uint32_t value) {
        return record(kind, address.u32(field.keepMask).u32(0).u32(value << field.shift).take());
    }

    ByteWriter out_;
};

}  // namespace ksr
