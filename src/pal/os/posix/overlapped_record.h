// The transfer record where the system has none. Hosts reach it only through the functions of the native bus.
#pragma once

#include <atomic>
#include <memory>

#include "pal/os/overlapped.h"

struct _OVERLAPPED {
    std::atomic<uint32_t> status = 0;
    uint32_t transferred = 0;  // published by status
    std::shared_ptr<ksr::IoEvent> event;
};
