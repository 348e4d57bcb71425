// This process and others. Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "pal/result.h"

namespace ksr {

// The file of the running program; empty when the system does not tell.
std::filesystem::path palGetModuleFileName();

uint32_t palProcessCurrentId();
bool palProcessExists(uint32_t processId);

// The program file of a process, and its last component. PAL_STATUS_OS_ERROR when the system does not tell.
Result<std::filesystem::path> palProcessGetImagePath(uint32_t processId);
Result<std::string> palProcessGetImageName(uint32_t processId);

// The program file of an installed Windows service. PAL_STATUS_OS_ERROR when there is no such service.
Result<std::filesystem::path> palServiceGetBinaryPath(const std::string& service);

// Whether an active Windows service runs in the process; false when the system does not tell.
bool palProcessIsService(uint32_t processId);

}  // namespace ksr
