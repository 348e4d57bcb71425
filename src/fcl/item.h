// What a capture file holds: items, each stored as one record or as a pair. Plain values.
// docs/capture-file-format.md has the layouts.
#pragma once

#include <variant>

#include "pal/bytes.h"
#include "scs/device/identity.h"

namespace ksr {

// Each says which alternative of FclItem::value it has. Those named by a number are other writers'.
enum class FclItemKind : uint32_t {
    Unknown = 0,             // FclRecord
    Sensor = 1,              // FclSensor
    Identification = 2,      // Bytes
    Blob3 = 3,               // Bytes
    RegisterBlock = 4,       // Bytes, whole words
    GetPrintParams = 5,      // Bytes
    RegisterView = 6,        // Bytes, whole words
    Timing = 7,              // FclTiming
    SwipeDirection = 8,      // uint32_t
    ImagerParams = 9,        // FclImagerParams
    Fields10 = 10,           // Bytes
    PackedCalibration = 11,  // FclCalibrationWords
    PreparedBlock = 12,      // FclRows, and so are the next eight
    Block13 = 13,
    Block14 = 14,
    Block15 = 15,
    Block16 = 16,
    Block17 = 17,
    BaselineRows = 18,
    PreparedRows = 19,
    Block20 = 20,
    SensorData = 21,  // FclSensorData
    Fields22 = 22,    // Bytes, and so are the next four
    Fields23 = 23,
    Fields24 = 24,
    Fields25 = 25,
    Calibration = 26,
    BaselineVariance = 27,  // uint32_t
    StoredLength = 28,      // uint32_t: how much of the sensor data, at its front, came from the capture store
};

struct FclRecord {
    static constexpr uint32_t kHeaderSize = 12;

    uint32_t type = 0;
    uint32_t count = 1;
    Bytes payload;

    bool operator==(const FclRecord&) const = default;
};

struct FclSensor {
    uint32_t time = 0;  // seconds since 1970
    uint32_t flexId = 0;
    uint32_t sensorType = 0;
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    ScsFirmwareVersion version;
};

struct FclTiming {
    uint32_t lineTime = 0;  // us
    uint32_t swipeSpeed = 0;
    uint16_t soClock = 0;
};

using FclImagerParams = std::array<uint32_t, 2>;

struct FclCalibrationWords {
    struct Word {
        uint32_t index;
        uint32_t value;
    };

    uint32_t isDefault = 0;
    uint32_t outcome = 0;
    std::vector<Word> words;
};

struct FclRows {
    uint16_t count = 0;
    uint16_t length = 0;
    Bytes data;          // count x length bytes
    bool filled = true;  // false: the rows are zeros that only keep the place
};

struct FclSensorData {
    // Of its record: u32 0, u16 lines, u16 line size, u16 bit depth.
    static constexpr uint32_t kHeadSize = 10;
    static constexpr uint32_t kLineCountAt = 4;

    uint16_t lineSize = 0;
    uint16_t bitDepth = 0;
    Bytes data;
};

struct FclItem {
    FclItemKind kind;
    std::variant<FclRecord, Bytes, uint32_t, FclSensor, FclTiming, FclImagerParams, FclCalibrationWords, FclRows,
                 FclSensorData>
        value;
};

}  // namespace ksr
