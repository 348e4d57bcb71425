// The tables that drive calibration, and the choice of their rows. The rows are in calibration/tables/.
#pragma once

#include "scs/calibration/results.h"
#include "scs/config/selection.h"

namespace ksr {

// A value that has windows is plausible when it lies in one of them, both ends included.
struct CalWindow {
    CalValue value;
    uint16_t low;
    uint16_t high;
};

struct CalLimits {
    std::span<const CalWindow> windows;

    bool admit(CalValue value, uint32_t number) const;
    // Whether they admit these values of a set.
    bool admit(const CalValueSet& set, std::initializer_list<CalValue> values) const;
};

// How far false wakes may move a detector that calibrates itself from where it settled.
struct CalWoeBounds {
    uint8_t mostGainRise = 0;
    uint8_t mostThresholdDrop = 0;
    uint8_t highestGain = 0;
    uint8_t lowestThreshold = 0;
};

// Of the serial interface: 0 unknown, 1 for 2.5 V, 2 for 3.3 V.
enum class CalSpiVoltage : uint8_t { Unknown, Low, Usual };

struct CalDefaultsRow {
    CalSpiVoltage voltage;
    uint32_t flexId;
    uint32_t soClock;
    uint32_t swipeSpeed;
    CalDefaults defaults;
    CalLimits limits;
    CalWoeBounds woeBounds;
};

// The bit of a step in an entry's step mask. Sorvix has one for each step; Pelmo one for the front end's gains, one for
// the ADC delay, and a third that the others share.
constexpr uint32_t calStepBit(CalGroup step) { return 1u << static_cast<int>(step); }
constexpr uint32_t calPelmoStepBit(CalGroup step) {
    switch (step) {
        case CalGroup::CommDet: return 1;
        case CalGroup::Adc: return 2;
        default: return 4;
    }
}

// One way to measure a step: a capture during which the sensor sweeps a setting.
struct CalEntry {
    ScsConfigParams config;  // which devices it is for, and the capture's lines
    uint32_t modeMask = 0;   // the calibration modes that it serves: bit m - 1
    uint32_t stepMask = 0;   // calStepBit, or on Pelmo calPelmoStepBit
    uint16_t lineCount = 0;
    uint32_t linesPerValue = 1;
    Bytes records;  // the sweep, its tables and the capture's script; see scs/calibration/step.h

    // The rest is for Sorvix only.
    uint32_t settingsPerValue = 1;  // rows of the gain table that are measured at once, each on a range of columns
    uint32_t saturation = 0;        // the level at which a pixel is clipped
    uint32_t maxVariance = 0;       // of a sensor without a finger
    bool findsKnee = false;         // choose the gains at which the response levels off, not those where it peaks
    bool dualSweep = false;         // and do so for each row of pixels
    uint32_t interleave = 1;        // the width of the blocks of columns that are driven in turn
    std::array<uint32_t, 2> gainMargins{};
};

struct CalTables {
    std::span<const CalDefaultsRow> defaults;  // never empty
    std::span<const CalEntry> entries;
};

const CalTables& scsSorvixCalTables();
const CalTables& scsPelmoCalTables();

// The first row that fits exactly, or else the very first.
const CalDefaultsRow& scsCalDefaultsLookup(std::span<const CalDefaultsRow> rows, CalSpiVoltage voltage,
                                           const CalSettings& settings);

// Of the entries for that step and calibration mode, the first of those that name most of the device's version,
// from its major number down. Null when none fits.
const CalEntry* scsCalPickEntry(std::span<const CalEntry> entries, const ScsDeviceTraits& device,
                                const CalSettings& settings, uint32_t mode, CalGroup step);

}  // namespace ksr
