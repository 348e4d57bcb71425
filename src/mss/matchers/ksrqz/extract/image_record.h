// Stage 1: reads the header of a finger image record (ANSI/INCITS 381-2004, ISO/IEC 19794-4:2005, or the engine's raw
// header). Only single, uncompressed 8-bit images of 300 to 1000 pixels per inch and up to 1.6 x 1.5 inches are taken.
#pragma once

#include "mss/matchers/ksrqz/finger_view.h"
#include "mss/matchers/ksrqz/format.h"
#include "mss/matchers/ksrqz/status.h"
#include "pal/bytes.h"

namespace ksr::m3 {

struct FingerImage {
    ByteView pixels;  // width x height bytes inside the record
    int width = 0;
    int height = 0;
    int resolution = 0;  // pixels per inch
    SensorKindCode sensorKind = 0;
};

// kInvalidArgument for a format that is no image; kBadImageRecord for every fault of the record.
Outcome<FingerImage> readImageRecord(ByteView record, Format format);

}  // namespace ksr::m3
