// The firmware's side of the command protocol: wire codes, status words, and what a command answers.
#pragma once

#include "pal/bytes.h"

namespace ksr::sim {

enum class Command : uint8_t {
    GetVersion = 1,
    GetPrint = 2,
    GetPrintSignature = 3,
    StopPrint = 4,
    Reset = 5,
    Patch = 6,
    Peek = 7,
    Poke = 8,
    SetRefClk = 9,
    SetSpiMode = 10,
    SpiTransfer = 11,
    WoeEnter = 12,
    Gpio = 13,
    TakeOwnership = 15,
    ResetOwnership = 16,
    Handshake = 17,
    WoeSetup = 18,
    SetCpuClk = 19,
    GetConfiguration = 21,
    Decommission = 22,
    GetFingerStatus = 23,
    GetStartInfo = 25,
    UnloadPatch = 26,
    Lock = 27,
    MatchVerify = 28,
    SignEncTemplateData = 29,
    DecVerifyTemplateData = 30,
    SpiSlaveFastRead = 31,
    Led = 36,
    GetOwnershipInfo = 38,
    GetUid = 39,
    KeyExchange = 40,
    GetCertificate = 41,
    LedEx = 42,
    GetAuthData = 43,
    TakeOwnershipEx = 44,
    RewritePmSector = 45,
    VipCreateClientAuthToken = 49,
    VipProvisionOtpSeed = 50,
    VipCreateTotpToken = 51,
    InplacePatch = 54,  // also PATCH on Pelmo
    GetCfgTsbl = 56,
    LedEx2 = 57,
    SpiFlash = 58,
    SessionSave = 83,
};

// Each with the status that the library makes of it.
enum class Status : uint16_t {
    Ok = 0,
    Unsupported = 0x0401,      // 42
    Busy = 0x0402,             // 46
    WrongState = 0x0403,       // 44
    Denied = 0x0404,           // 370
    BadParameter = 0x0405,     // 43
    BadLength = 0x0406,        // 49
    Failed = 0x0408,           // 52
    Streaming = 0x0431,        // 380
    BadPatch = 0x044F,         // 373
    NotAuthentic = 0x0452,     // 367
    NoOwnershipLeft = 0x0466,  // 381
    NoPatchLoaded = 0x0491,    // 42
};

// A refusal, or success with the data that follows the status word.
struct Reply {
    Reply(Status outcome = Status::Ok) : status(outcome) {}
    Reply(Bytes bytes) : data(std::move(bytes)) {}

    Bytes onWire() const { return ByteWriter().u16(static_cast<uint16_t>(status)).bytes(data).take(); }

    Status status = Status::Ok;
    Bytes data;
};

}  // namespace ksr::sim
