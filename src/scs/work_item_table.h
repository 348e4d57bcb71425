// Every kind of work that sensor control queues: the firmware's commands, and then its own work items.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ksr {

enum class ScsWorkItemId : uint32_t {
    Noop,
    GetVersion,
    Reset,
    GetStartInfo,
    Peek,
    Poke,
    Gpio,
    SetRefClk,
    SetCpuClk,
    SetSpiMode,
    Patch,
    InplacePatch,
    UnloadPatch,
    WoeSetup,
    WoeEnter,
    GetPrint,
    StopPrint,
    GetPrintSignature,
    GetFingerStatus,
    GetConfiguration,
    GetCfgTsbl,
    SpiTransfer,
    SpiSlaveFastRead,
    SpiFlash,
    Led,
    LedEx,
    LedEx2,
    Decommission,
    TakeOwnership,
    TakeOwnershipEx,
    TakeOwnershipEx2,
    ResetOwnership,
    RewritePmSector,
    GetOwnershipInfo,
    GetCertificate,
    GetCertificateEx,
    Lock,
    GetUid,
    MatchVerify,
    SignEncTemplateData,
    DecVerifyTemplateData,
    GetAuthData,
    VipCreateClientAuthToken,
    VipProvisionOtpSeed,
    VipCreateTotpToken,
    StorageInfoGet,
    StoragePartFormat,
    StoragePartRead,
    StoragePartWrite,
    StorageFwpartValidate,
    StorageFwpartInfoGet,
    DbInfoGet,
    DbObjectCreate,
    DbObjectDelete,
    DbObjectInfoGet,
    DbObjectDataGet,
    DbObjectRestore,
    DbUserInfoGet,
    DbSystemParamGet,
    DbSystemParamSet,
    DbUserContainerInfoGet,

    ClientCreate,
    ClientDestroy,
    SensorOpen,
    SensorOpenEx,
    SensorClose,
    SensorCalibrate,
    SensorGetSecurityInfo,
    PnpShutdown,
    PnpAttached,
    PnpDetached,
    PnpDisabled,
    PnpMalfunction,
    SystemPrepareForSuspend,
    LedInitialize,
    LedActivate,
    LedTerminate,
    LedEnrollAccepted,
    LedEnrollRejected,
    LedIdentifyAccepted,
    LedIdentifyRejected,
    LedProcessIdle,
    LedIndicatorOverride,
    GetFingerState,
    RunWoeSetup,
    GetBaselineData,
    DetermineFlexId,
};

// How a command looks on the pipes.
struct ScsWireFormat {
    uint8_t code;        // byte 0 of the request
    uint16_t replySize;  // the status word included; some requests ask for more
};

struct ScsWorkItemEntry {
    std::string_view name;
    std::optional<ScsWireFormat> wire;  // none for a work item, and for a command that this protocol does not carry
};

const ScsWorkItemEntry& scsWorkItemEntry(ScsWorkItemId id);

}  // namespace ksr
