// A stand-in for WinUSB. The simulated host's interface handles point to tables of set-up functions, so this library
// keeps no state: it checks the arguments as WinUSB would, and forwards. The optional WinUsb_FlushPipe is left out.
#include <windows.h>

#include <cstring>

#include "ksr/native_host.h"

namespace {

using Handle = KsrUsbInterface*;

struct SetupPacket {
    uint8_t bytes[8];
};

struct PipeInformation {
    uint32_t type;
    uint8_t id;
    uint16_t maximumPacketSize;
    uint8_t interval;
};

BOOL finish(uint32_t error) {
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

ULONG sizeOfPolicy(ULONG policy) {
    return policy == KSR_USB_SHORT_PACKET_TERMINATE || policy == KSR_USB_AUTO_SUSPEND ? 1 : 4;
}

template <class Get>
BOOL getPolicy(ULONG policy, const ULONG* size, void* value, Get get) {
    if (*size != sizeOfPolicy(policy)) return finish(ERROR_INVALID_PARAMETER);
    uint32_t word = 0;
    const uint32_t error = get(&word);
    std::memcpy(value, &word, *size);
    return finish(error);
}

template <class Set>
BOOL setPolicy(ULONG policy, ULONG size, const void* value, Set set) {
    if (size != sizeOfPolicy(policy)) return finish(ERROR_INVALID_PARAMETER);
    uint32_t word = 0;
    std::memcpy(&word, value, size);
    return finish(set(word));
}

}  // namespace

extern "C" {

BOOL WINAPI WinUsb_GetDescriptor(Handle usb, UCHAR type, UCHAR index, USHORT, UCHAR* buffer, ULONG size,
                                 ULONG* received) {
    *received = size;
    return finish(index == 0 ? usb->getDescriptor(usb, type, buffer, size) : ERROR_INVALID_PARAMETER);
}

BOOL WINAPI WinUsb_ControlTransfer(Handle usb, SetupPacket setup, UCHAR* data, ULONG size, ULONG* transferred,
                                   OVERLAPPED*) {
    *transferred = size;
    return finish(usb->controlTransfer(usb, setup.bytes, data));
}

BOOL WINAPI WinUsb_QueryPipe(Handle usb, UCHAR alternateSetting, UCHAR index, PipeInformation* pipe) {
    *pipe = {};
    return finish(alternateSetting == 0 ? usb->queryPipe(usb, index, &pipe->id) : ERROR_NO_MORE_ITEMS);
}

BOOL WINAPI WinUsb_AbortPipe(Handle usb, UCHAR endpoint) { return finish(usb->abortPipe(usb, endpoint)); }
BOOL WINAPI WinUsb_ResetPipe(Handle usb, UCHAR endpoint) { return finish(usb->resetPipe(usb, endpoint)); }

BOOL WINAPI WinUsb_GetPipePolicy(Handle usb, UCHAR endpoint, ULONG policy, ULONG* size, void* value) {
    return getPolicy(policy, size, value,
                     [&](uint32_t* word) { return usb->getPipePolicy(usb, endpoint, policy, word); });
}

BOOL WINAPI WinUsb_SetPipePolicy(Handle usb, UCHAR endpoint, ULONG policy, ULONG size, void* value) {
    return setPolicy(policy, size, value,
                     [&](uint32_t word) { return usb->setPipePolicy(usb, endpoint, policy, word); });
}

BOOL WINAPI WinUsb_GetPowerPolicy(Handle usb, ULONG policy, ULONG* size, void* value) {
    return getPolicy(policy, size, value, [&](uint32_t* word) { return usb->getPowerPolicy(usb, policy, word); });
}

BOOL WINAPI WinUsb_SetPowerPolicy(Handle usb, ULONG policy, ULONG size, void* value) {
    return setPolicy(policy, size, value, [&](uint32_t word) { return usb->setPowerPolicy(usb, policy, word); });
}

// These must exist, but are the host's business: the library is wrong to call them.
BOOL WINAPI WinUsb_Initialize(HANDLE, Handle*) { return finish(ERROR_NOT_SUPPORTED); }
BOOL WINAPI WinUsb_Free(Handle) { return finish(ERROR_NOT_SUPPORTED); }
BOOL WINAPI WinUsb_GetCurrentAlternateSetting(Handle, UCHAR*) { return finish(ERROR_NOT_SUPPORTED); }
BOOL WINAPI WinUsb_SetCurrentAlternateSetting(Handle, UCHAR) { return finish(ERROR_NOT_SUPPORTED); }
BOOL WINAPI WinUsb_ReadPipe(Handle, UCHAR, UCHAR*, ULONG, ULONG*, OVERLAPPED*) { return finish(ERROR_NOT_SUPPORTED); }
BOOL WINAPI WinUsb_WritePipe(Handle, UCHAR, UCHAR*, ULONG, ULONG*, OVERLAPPED*) { return finish(ERROR_NOT_SUPPORTED); }

}  // extern "C"
