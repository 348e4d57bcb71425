#include "sim/firmware/firmware.h"

#include "sim/firmware/flash_port.h"

namespace ksr::sim {
namespace {

constexpr uint16_t kVendorId = 0x4B52;

bool all(const Profile&) { return true; }
bool sorvix(const Profile& profile) { return profile.family == Family::Sorvix; }
bool tulmar(const Profile& profile) { return profile.family == Family::Tulmar; }
bool pelmo(const Profile& profile) { return profile.pelmo(); }
bool notPelmo(const Profile& profile) { return !profile.pelmo(); }

constexpr size_t kVariable = 0;

struct Rule {
    Command command;
    bool (*offeredBy)(const Profile&);
    size_t size;         // of the request
    uint32_t patch = 0;  // one of these types must be loaded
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
    {Command::GetPrint, all, kVariable, kCapturePatch | kCalibrationPatch},
    {Command::StopPrint, all, 1},
    {Command::GetFingerStatus, all, 1},
    {Command::GetConfiguration, all, 1},
    {Command::WoeSetup, all, 57},
    {Command::WoeEnter, all, 3},
    {Command::SpiTransfer, notPelmo, kVariable},
    {Command::SpiSlaveFastRead, notPelmo, kVariable, kFlashPatch},
    {Command::SpiFlash, pelmo, kVariable},
};

bool usesFlash(Command command) {
    return command == Command::SpiTransfer || command == Command::SpiSlaveFastRead || command == Command::SpiFlash;
}

}  // namespace

void Firmware::boot(Start start) {
    ram_ = {.start = start};
    scanner_.reset();
    dataPipe_.clear();
    flash_.powerOn();
}

SecurityMode Firmware::mode() const {
    return profile_.ownedMode == SecurityMode::None ? SecurityMode::None : SecurityMode::Unowned;
}

Reply Firmware::execute(ByteView request) {
    const Status admission = admit(request);
    return admission == Status::Ok ? dispatch(request) : admission;
}

Status Firmware::admit(ByteView request) const {
    const Command command{request[0]};
    const auto rule = std::ranges::find(kRules, command, &Rule::command);
    if (rule == std::end(kRules) || !rule->offeredBy(profile_)) return Status::Unsupported;
    if (rule->size != kVariable && request.size() != rule->size) return Status::BadLength;
    if (usesFlash(command) && scanner_.running()) return Status::Streaming;
    if (rule->patch != 0 && !ram_.patches.offer(rule->patch)) return Status::Unsupported;
    return Status::Ok;
}

Reply Firmware::dispatch(ByteView request) {
    switch (Command{request[0]}) {
        case Command::GetVersion: return version();
        case Command::GetStartInfo: return ByteWriter().u8(static_cast<uint8_t>(ram_.start)).padTo(66).take();
        case Command::GetUid: return uid();
        case Command::Peek:
        case Command::Poke: return peekOrPoke(request);
        case Command::Lock: ram_.locked = true; break;
        case Command::Gpio: return Bytes(36);
        case Command::GetCfgTsbl: return Bytes(844);

        case Command::Patch:
        case Command::InplacePatch: return patch(request);
        case Command::UnloadPatch: return ram_.patches.unload();

        case Command::Led: ram_.leds = ledStateOfLed(request); break;
        case Command::LedEx: ram_.leds = ledStateOfLedEx(request); break;
        case Command::LedEx2: ram_.leds = ledStateOfLedEx2(request); break;

        case Command::GetPrint: return scanner_.getPrint(request);
        case Command::StopPrint: return scanner_.stopPrint();
        case Command::GetFingerStatus: return scanner_.fingerStatus();
        case Command::GetConfiguration: return scanner_.configuration();
        case Command::WoeSetup: return scanner_.woeSetup(request);

        case Command::SpiTransfer: return spiTransfer(request, flash_);
        case Command::SpiSlaveFastRead: return spiSlaveFastRead(request, flash_, dataPipe_);
        case Command::SpiFlash: return spiFlash(request, flash_, dataPipe_);

        default: break;  // clocks and pins, which change nothing here; and RESET, which waits for its reply to be read
    }
    return Status::Ok;
}

Reply Firmware::version() const {
    constexpr uint32_t kFirstWord = 0x4B535200;
    constexpr uint32_t kBuild = 12;
    constexpr uint8_t kReleased = 1;
    constexpr uint8_t kTakesLongHostKey = 0x18;

    const uint8_t ownerFlags = profile_.ownedMode == SecurityMode::Certificate ? kTakesLongHostKey : 0;
    ByteWriter record;
    record.u32(kFirstWord).u32(kBuild).u8(profile_.major).u8(profile_.minor).u8(profile_.rom).u8(profile_.firmwareType);
    record.u8(0).u8(kReleased).u8(profile_.secureFirmware).u8(patch().version).bytes(profile_.serial());
    return record.u8(static_cast<uint8_t>(mode())).u8(ownerFlags).padTo(36).take();
}

Reply Firmware::uid() const {
    return ByteWriter().u16(kVendorId).u16(profile_.productId).bytes(profile_.serial()).fill(10, 0x5A).take();
}

Reply Firmware::patch(ByteView request) {
    // Only Pelmo loads its patches with the code that mends a few words in place on the others.
    if (Command{request[0]} == Command::InplacePatch && !profile_.pelmo()) return Status::Ok;
    return ram_.patches.load(request.subspan(1));
}

Reply Firmware::peekOrPoke(ByteView request) {
    if (ram_.locked) return Status::Denied;
    uint32_t& word = ram_.memory[loadU32(request, 1)];
    if (Command{request[0]} == Command::Peek) return ByteWriter().u32(word).take();
    word = loadU32(request, 5);
    return Status::Ok;
}

}  // namespace ksr::sim
