#include "sim/firmware/firmware.h"

#include "sim/firmware/flash_port.h"

namespace ksr::sim {
namespace {

constexpr uint16_t kVendorId = 0x4B53;

// Replies of a fixed size, in bytes. What this firmware leaves unsaid in them is zero.
constexpr size_t kStartInfoSize = 66;  // u8 how the sensor started, then nothing that a host reads
constexpr size_t kGpioReplySize = 36;
constexpr size_t kTsblSize = 844;
constexpr size_t kVersionSize = 36;
constexpr size_t kUidFillerSize = 10;  // after the vendor, the product and the serial number
constexpr uint8_t kUidFiller = 0x5A;

bool all(const Profile&) { return true; }
bool sorvix(const Profile& profile) { return profile.family == Family::Sorvix; }
bool tulmar(const Profile& profile) { return profile.family == Family::Tulmar; }
bool pelmo(const Profile& profile) { return profile.pelmo(); }
bool notPelmo(const Profile& profile) { return !profile.pelmo(); }
bool notSorvix(const Profile& profile) { return !sorvix(profile); }
bool sharedKey(const Profile& profile) { return profile.ownedMode == SecurityMode::SharedKey; }
bool certified(const Profile& profile) { return profile.ownedMode == SecurityMode::Certificate; }
bool ownable(const Profile& profile) { return profile.ownedMode != SecurityMode::None; }
bool wraps(const Profile& profile) { return ownable(profile) || notSorvix(profile); }
bool passwords(const Profile& profile) {
    return certified(profile) || pelmo(profile) || (tulmar(profile) && profile.secureFirmware);
}

constexpr size_t kVariable = 0;

// Who may give the command to a sensor that can be owned.
enum class Access {
    Anyone,
    OwnerIfAny,  // through the channel, once there is an owner
    Owner,
};

struct Rule {
    Command command;
    bool (*offeredBy)(const Profile&);
    size_t size;         // of the request
    uint32_t patch = 0;  // one of these types must be loaded
    Access access = Access::Anyone;
};

constexpr Rule kRules[] = {
    {Command::GetVersion, all, 1},
    {Command::Reset, all, 3},
    {Command::GetStartInfo, all, 1},
    {Command::GetUid, tulmar, 1},
    {Command::Peek, all, 6},
    {Command::Poke, all, 10},
    {Command::Lock, all, 1},
    {Command::Gpio, all, 73},
    {Command::SetRefClk, all, 21},
    {Command::SetCpuClk, all, 9},
    {Command::SetSpiMode, all, 5},
    {Command::GetCfgTsbl, all, 1},
    {Command::Patch, notPelmo, kVariable},
    {Command::InplacePatch, all, kVariable},
    {Command::UnloadPatch, all, 1},
    {Command::Led, sorvix, 119},
    {Command::LedEx, tulmar, 117},
    {Command::LedEx2, pelmo, 125},
    {Command::GetPrint, all, kVariable, kCapturePatch | kCalibrationPatch, Access::OwnerIfAny},
    {Command::StopPrint, all, 1},
    {Command::GetFingerStatus, all, 1},
    {Command::GetConfiguration, all, 1},
    {Command::WoeSetup, all, 57},
    {Command::WoeEnter, all, 3},
    {Command::SpiTransfer, notPelmo, kVariable, 0, Access::OwnerIfAny},
    {Command::SpiSlaveFastRead, notPelmo, kVariable, kFlashPatch},
    {Command::SpiFlash, pelmo, kVariable},
    {Command::GetOwnershipInfo, sharedKey, 1, kOwnershipPatch},
    {Command::TakeOwnership, sharedKey, 66, kOwnershipPatch},
    {Command::TakeOwnershipEx, certified, 845, kOwnershipPatch},
    {Command::ResetOwnership, ownable, 98, kOwnershipPatch},
    {Command::GetCertificate, certified, 1, kOwnershipPatch},
    {Command::RewritePmSector, certified, 1, kOwnershipPatch, Access::Owner},
    {Command::SessionSave, certified, 257},
    {Command::KeyExchange, notSorvix, kVariable, kKeyExchangePatch},
    {Command::SignEncTemplateData, wraps, kVariable, kTemplatePatch, Access::Owner},
    {Command::DecVerifyTemplateData, wraps, kVariable, kTemplatePatch, Access::Owner},
    {Command::MatchVerify, wraps, kVariable, kMatchPatch, Access::Owner},
    {Command::GetAuthData, wraps, kVariable, 0, Access::Owner},
    {Command::VipCreateClientAuthToken, passwords, 144, kSecurePatch, Access::Owner},
    {Command::VipProvisionOtpSeed, passwords, 113, kSecurePatch, Access::Owner},
    {Command::VipCreateTotpToken, passwords, 113, kSecurePatch, Access::Owner},
};

bool securedMode(SecurityMode mode) { return mode == SecurityMode::SharedKey || mode == SecurityMode::Certificate; }

bool usesFlash(Command command) {
    return command == Command::SpiTransfer || command == Command::SpiSlaveFastRead || command == Command::SpiFlash;
}

}  // namespace

void Firmware::boot(Start start) {
    ram_.emplace(Ram{start, Patches(ownership_), Channel(profile_, ownership_), Vault(profile_.family, ownership_),
                     Otp(ownership_)});
    scanner_.reset();
    dataPipe_.clear();
    flash_.powerOn();
}

Reply Firmware::execute(ByteView request, bool secured) {
    const Status admission = admit(request, secured);
    return admission == Status::Ok ? dispatch(request) : admission;
}

Status Firmware::admit(ByteView request, bool secured) const {
    const Command command{request[0]};
    const auto rule = std::ranges::find(kRules, command, &Rule::command);
    if (rule == std::end(kRules) || !rule->offeredBy(profile_)) return Status::Unsupported;
    if (rule->size != kVariable && request.size() != rule->size) return Status::BadLength;
    if (usesFlash(command) && scanner_.running()) return Status::Streaming;
    if (usesFlash(command) && ram_->leftStreaming) return *ram_->leftStreaming;
    if (rule->patch != 0 && !ram_->patches.offer(rule->patch)) return Status::Unsupported;
    if (command == Command::TakeOwnershipEx && !ram_->patches.offer(kOwnershipExPatch)) return Status::Unsupported;

    if (!ownable(profile_) || rule->access == Access::Anyone) return Status::Ok;
    const bool allowed = ownership_.owned() ? secured : rule->access == Access::OwnerIfAny;
    return allowed ? Status::Ok : Status::Denied;
}

Reply Firmware::dispatch(ByteView request) {
    switch (Command{request[0]}) {
        case Command::GetVersion: return version();
        case Command::GetStartInfo:
            return ByteWriter().u8(static_cast<uint8_t>(ram_->start)).padTo(kStartInfoSize).take();
        case Command::GetUid: return uid();
        case Command::Peek:
        case Command::Poke: return peekOrPoke(request);
        case Command::Lock: ram_->locked = true; break;
        case Command::Gpio: return Bytes(kGpioReplySize);
        case Command::GetCfgTsbl: return Bytes(kTsblSize);

        case Command::Patch:
        case Command::InplacePatch: return patch(request);
        case Command::UnloadPatch: return ram_->patches.unload();

        case Command::Led: ram_->leds = ledStateOfLed(request); break;
        case Command::LedEx: ram_->leds = ledStateOfLedEx(request); break;
        case Command::LedEx2: ram_->leds = ledStateOfLedEx2(request); break;

        case Command::GetPrint: return scanner_.getPrint(request, securedMode(ownership_.mode()));
        case Command::StopPrint: ram_->leftStreaming.reset(); return scanner_.stopPrint();
        case Command::GetFingerStatus: return scanner_.fingerStatus();
        case Command::GetConfiguration: return scanner_.configuration();
        case Command::WoeSetup: return scanner_.woeSetup(request);

        case Command::SpiTransfer: return spiTransfer(request, flash_, ownership_);
        case Command::SpiSlaveFastRead: return spiSlaveFastRead(request, flash_, dataPipe_);
        case Command::SpiFlash: return spiFlash(request, flash_, dataPipe_);

        case Command::GetOwnershipInfo: return ownership_.info();
        case Command::TakeOwnership: return ownership_.take(request);
        case Command::TakeOwnershipEx: return ownership_.takeEx(request);
        case Command::ResetOwnership: return ownership_.reset(request);
        case Command::GetCertificate: return ownership_.certificate();
        case Command::RewritePmSector: return ownership_.rewritePmSector();
        case Command::SessionSave: return ram_->channel.restoreSession(request);

        case Command::KeyExchange: return ram_->vault.exchangeKey(request);
        case Command::SignEncTemplateData: return ram_->vault.signEnc(request);
        case Command::DecVerifyTemplateData: return ram_->vault.decVerify(request);
        case Command::MatchVerify: return ram_->vault.matchVerify(request, scanner_.prints());
        case Command::GetAuthData: return ram_->vault.getAuthData(request);

        case Command::VipCreateClientAuthToken: return ram_->otp.createClientAuthToken(request);
        case Command::VipProvisionOtpSeed: return ram_->otp.provisionSeed(request);
        case Command::VipCreateTotpToken: return ram_->otp.createTotpToken(request);

        default: break;  // clocks and pins, which change nothing here; and RESET, which waits for its reply to be read
    }
    return Status::Ok;
}

Reply Firmware::version() const {
    constexpr uint32_t kFirstWord = 0x4B535200;
    constexpr uint32_t kBuild = 12;
    constexpr uint8_t kReleased = 1;
    constexpr uint8_t kOwned = 0x02;
    constexpr uint8_t kTakesLongHostKey = 0x18;

    const uint8_t ownerFlags = (ownership_.owned() ? kOwned : 0) | (certified(profile_) ? kTakesLongHostKey : 0);
    ByteWriter record;
    record.u32(kFirstWord).u32(kBuild).u8(profile_.major).u8(profile_.minor).u8(profile_.rom).u8(profile_.firmwareType);
    record.u8(0).u8(kReleased).u8(profile_.secureFirmware).u8(patch().version).bytes(profile_.serial());
    return record.u8(static_cast<uint8_t>(ownership_.mode())).u8(ownerFlags).padTo(kVersionSize).take();
}

Reply Firmware::uid() const {
    return ByteWriter()
        .u16(kVendorId)
        .u16(profile_.productId)
        .bytes(profile_.serial())
        .fill(kUidFillerSize, kUidFiller)
        .take();
}

Reply Firmware::patch(ByteView request) {
    // Only Pelmo loads its patches with the code that mends a few words in place on the others.
    if (Command{request[0]} == Command::InplacePatch && !profile_.pelmo()) return Status::Ok;
    return ram_->patches.load(request.subspan(1));
}

Reply Firmware::peekOrPoke(ByteView request) {
    if (ram_->locked) return Status::Denied;
    uint32_t& word = ram_->memory[loadU32(request, 1)];
    if (Command{request[0]} == Command::Peek) return ByteWriter().u32(word).take();
    word = loadU32(request, 5);
    return Status::Ok;
}

}  // namespace ksr::sim
