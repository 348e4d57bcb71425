// What engine M3 knows of one impression of a finger, and the two objects that are made of such views. All are plain
// values. Positions are in feature units of 1/508 inch, inside a window of 256 x 400 units.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "mss/matchers/ksrqz/fixed_list.h"
#include "mss/matchers/ksrqz/geometry.h"

namespace ksr::m3 {

inline constexpr int kWindowWidth = 256;
inline constexpr int kWindowHeight = 400;
inline constexpr size_t kMostMinutiae = 76;
inline constexpr size_t kTemplateViews = 4;

// What a feature set or a template may be used for: a set of bits.
using Purpose = uint32_t;
inline constexpr Purpose kForEnrollment = 0x1;
inline constexpr Purpose kForMatching = 0x6;  // two bits, of which a template needs at least one
inline constexpr Purpose kForEverything = kForEnrollment | kForMatching;
// Asks an import to accept a record that allows any of the requested uses, not only one that allows them all.
inline constexpr Purpose kAnyOfThese = 0x80000000;

constexpr bool isValidPurpose(Purpose purpose) { return (purpose & ~(kForEverything | kAnyOfThese)) == 0; }

// The kind of capture device; 0 when it is not known.
using SensorKindCode = uint8_t;

struct EngineVersion {
    uint8_t major = 6;
    uint8_t minor = 0;
    uint8_t revision = 1;
    uint16_t build = 1561;
    uint8_t further = 6;

    bool operator==(const EngineVersion&) const = default;
};

enum class MinutiaType : uint8_t { kUnclassified = 0, kRidgeEnding = 1, kBifurcation = 2 };

struct MinutiaRecord {
    Point position;
    Angle angle = 0;  // of the ridge normal, a quarter turn from the direction that the standards mean
    uint8_t quality = 0;
    MinutiaType type = MinutiaType::kUnclassified;
    uint8_t attribute = 0;  // only carried from record to record

    // From computeViewGeometry:
    uint8_t neighbourWeight = 0;  // low in a crowd, where minutiae are often false
    Point direction{256, 0};      // Q8 unit vector of the angle
    Point relative;               // offset from the centroid, as seen along the direction

    bool operator==(const MinutiaRecord&) const = default;
};

using Minutiae = FixedList<MinutiaRecord, kMostMinutiae>;

// One bit for each cell of 8 x 8 units that shows finger; bit k of a row is column k.
inline constexpr int kMapCellSize = 8;
inline constexpr int kMapColumns = kWindowWidth / kMapCellSize;
inline constexpr int kMapRows = kWindowHeight / kMapCellSize;
using ForegroundMap = std::array<uint32_t, kMapRows>;

// The row of a map that has the columns from `first` to `last`, which are both within the map.
constexpr uint32_t mapRowSpanning(int first, int last) { return (~0u << first) & (~0u >> (kMapColumns - 1 - last)); }

struct FingerView {
    Minutiae minutiae;
    Point centroid;
    Point origin;  // where the window's corner lies in the finger image
    ForegroundMap foreground{};
    uint32_t foregroundArea = 0;  // square units
    Purpose purpose = 0;
    SensorKindCode sensorKind = 0;

    bool hasNeighbourWeights = false;
    bool hasMinutiaAttributes = false;

    // Only carried from record to record.
    uint8_t defaultMinutiaAttribute = 168;
    uint8_t viewAttribute = 0;
    std::optional<uint8_t> furtherAttribute;
    std::optional<EngineVersion> version;
    uint8_t fingerQuality = 86;
    bool hasFingerQuality = false;  // whether compact records state it

    bool operator==(const FingerView&) const = default;
};

// A probe or an enrolment sample.
struct FeatureSet {
    FingerView view;
};

// Four views from an enrolment, or one from a standard record.
struct Template {
    FixedList<FingerView, kTemplateViews> views;
};

// The order of rank: by falling quality, then by rising y, x and angle.
bool minutiaBetter(const MinutiaRecord& a, const MinutiaRecord& b);

// A box at (0, 0) when there are no minutiae.
Box boundsOf(const Minutiae& minutiae);

void shiftMinutiae(Minutiae& minutiae, Point offset);

// Derives what comparison needs from the positions and angles. Neighbour weights that the view already has are kept.
void computeViewGeometry(FingerView& view);

}  // namespace ksr::m3
