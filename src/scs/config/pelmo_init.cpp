#include "scs/config/init_steps.h"

namespace ksr {
namespace {

InitOutcome chooseInterruptPipe(const InitContext& init) {
    init.device.settings.useInterruptEndpoint = kUseInterruptEndpoint.read() != 0;
    return InitOutcome::Next;
}

using enum InitRuns;

constexpr InitStep kPelmoSteps[] = {
    {All, chooseInterruptPipe},      {All, scsDeviceInitRecoverySwitches}, {First, scsDeviceInitSecurityFlags},
    {First, scsDeviceInitStartInfo}, {First, scsDeviceInitFlashSize},      {All, scsDeviceInitBasePatch},
    {All, scsDeviceInitVersion},     {First, scsDeviceInitFlexId},         {First, scsDeviceInitSettings},
    {First, scsDeviceInitCalibrate}, {First, scsDeviceInitBaseline},       {All, scsDeviceInitBasePatch},
    {All, scsDeviceInitIdentity},
};

}  // namespace

std::span<const InitStep> scsPelmoDeviceInitSteps() { return kPelmoSteps; }

}  // namespace ksr
