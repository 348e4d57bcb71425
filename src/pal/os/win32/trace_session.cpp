#include "pal/os/trace_session.h"

#include <windows.h>

#include <evntrace.h>
#include <rpc.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "pal/os/version.h"

namespace ksr {
namespace {

// Tools that decode trace files know the records by this class and type. They never change.
constexpr GUID KsrTraceEventClass{0x6B1D3F52, 0x9C47, 0x4E0A, {0xB3, 0x58, 0x2F, 0x71, 0xC4, 0x9E, 0x05, 0xD6}};
constexpr UCHAR kRecordType = 11;

constexpr wchar_t kSessionName[] = L"KSRTraceSession";
constexpr ULONG kBufferKilobytes = 1;
constexpr ULONG kSystemTimeClock = 2;

struct Properties {
    EVENT_TRACE_PROPERTIES fixed;
    wchar_t sessionName[std::size(kSessionName)];
    wchar_t file[2 * MAX_PATH];
};

struct Record {
    EVENT_TRACE_HEADER header;
    MOF_FIELD source;
    MOF_FIELD line;
};
static_assert(sizeof(Record) == 80);

std::atomic<TRACEHANDLE> session = 0;
TRACEHANDLE registration = 0;
GUID controlId;
Properties properties;
bool filterInstalled = false;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

ULONG WINAPI ignoreControl(WMIDPREQUESTCODE, void*, ULONG*, void*) { return ERROR_SUCCESS; }

void describeSession(const TraceSessionConfig& config) {
    properties = {};
    EVENT_TRACE_PROPERTIES& fixed = properties.fixed;
    fixed.Wnode.BufferSize = sizeof properties;
    fixed.Wnode.Guid = controlId;
    fixed.Wnode.ClientContext = kSystemTimeClock;
    fixed.Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    fixed.BufferSize = kBufferKilobytes;
    fixed.MaximumFileSize = config.maxMegabytes;
    fixed.LogFileMode = EVENT_TRACE_PRIVATE_LOGGER_MODE | EVENT_TRACE_PRIVATE_IN_PROC |
                        (config.circular ? EVENT_TRACE_FILE_MODE_CIRCULAR : EVENT_TRACE_FILE_MODE_SEQUENTIAL);
    fixed.LoggerNameOffset = offsetof(Properties, sessionName);
    fixed.LogFileNameOffset = offsetof(Properties, file);
    std::memcpy(properties.sessionName, kSessionName, sizeof kSessionName);
    config.file.native().copy(properties.file, std::size(properties.file) - 1);
}

bool startSession(const TraceSessionConfig& config) {
    const RPC_STATUS made = UuidCreate(&controlId);
    if ((made != RPC_S_OK && made != RPC_S_UUID_LOCAL_ONLY) || controlId == GUID{}) return false;
    TRACE_GUID_REGISTRATION eventClass{&KsrTraceEventClass, nullptr};
    if (RegisterTraceGuidsW(ignoreControl, nullptr, &controlId, 1, &eventClass, nullptr, nullptr, &registration)) {
        return false;
    }
    describeSession(config);
    TRACEHANDLE started = 0;
    if (StartTraceW(&started, kSessionName, &properties.fixed) != ERROR_SUCCESS) return false;
    session = started;
    return EnableTrace(TRUE, 0, config.level, &controlId, started) == ERROR_SUCCESS;
}

// Before Vista, stopping a private session trips the application verifier.
bool mustKeepSession() { return palIsBeforeVista() && GetModuleHandleA("vfbasics.dll"); }

void stopSession() {
    if (session && mustKeepSession()) {
        ControlTraceW(session, nullptr, &properties.fixed, EVENT_TRACE_CONTROL_UPDATE);
        return;
    }
    if (const TRACEHANDLE stopped = session.exchange(0)) {
        EnableTrace(FALSE, 0, 0, &controlId, stopped);
        ControlTraceW(stopped, nullptr, &properties.fixed, EVENT_TRACE_CONTROL_STOP);
    }
    if (registration) UnregisterTraceGuids(registration);
    registration = 0;
}

LONG WINAPI palUnhandledExceptionFilter(EXCEPTION_POINTERS* crash) {
    osTraceClose();
    const EXCEPTION_RECORD& record = *crash->ExceptionRecord;
    std::printf("Unhandled exception at 0x%08x: 0x%08x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)),
                static_cast<unsigned>(record.ExceptionCode));
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        std::printf(": Access violation %s location 0x%08x", record.ExceptionInformation[0] ? "writing" : "reading",
                    static_cast<unsigned>(record.ExceptionInformation[1]));
    }
    std::printf(".\n");
    std::fflush(stdout);
    return previousFilter ? previousFilter(crash) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::filesystem::path osTraceFolder() {
    wchar_t shared[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, shared))) return {};
    const std::filesystem::path folder = std::filesystem::path(shared) / "Kestrune";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string_view osTraceExtension() { return ".etl"; }

bool osTraceOpen(const TraceSessionConfig& config) {
    if (!session && !startSession(config)) {
        stopSession();
        return false;
    }
    if (!filterInstalled) previousFilter = SetUnhandledExceptionFilter(palUnhandledExceptionFilter);
    filterInstalled = true;
    return true;
}

void osTraceClose() {
    stopSession();
    if (!filterInstalled) return;
    filterInstalled = false;
    // A filter that has replaced ours in the meantime stays.
    const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(previousFilter);
    if (current != palUnhandledExceptionFilter) SetUnhandledExceptionFilter(current);
}

void osTraceWrite(PalTraceLevel level, const char* source, uint32_t line) noexcept {
    const TRACEHANDLE target = session;
    if (!target) return;
    Record record{};
    record.header.Size = sizeof record;
    record.header.Class.Type = kRecordType;
    record.header.Class.Level = level;
    record.header.Guid = KsrTraceEventClass;
    record.header.Flags = WNODE_FLAG_TRACED_GUID | WNODE_FLAG_USE_MOF_PTR;
    record.source = {reinterpret_cast<uintptr_t>(source), static_cast<ULONG>(std::strlen(source) + 1), 0};
    record.line = {reinterpret_cast<uintptr_t>(&line), sizeof line, 0};
    TraceEvent(target, &record.header);
}

}  // namespace ksr
