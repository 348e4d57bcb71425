// The engine's tunable numbers, and access to them by id. The number in each comment is the id.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ksr::m1 {

enum class Status : int {
    Ok = 0,
    NoMatch = -1,
    NotStarted = -3,
    BadValue = -5,
    MalformedTemplate = -6,
    UnknownParameter = -10,
    ReadOnly = -11,
    BadResolution = -101,
    BadSize = -102,
    PoorImage = -103,  // a template was made all the same
    Busy = -1000,      // a search is open
};

// Switches are numbers too: 0 is off.
struct ExtractionParameters {
    int poorUncertainty = 120;        // 10000: a mean uncertainty from which the image is poor
    int binariseByDensity = 1;        // 10001
    int spare = 3;                    // 10002: stored only
    int denseRadius = 3;              // 10003: the windows of binarisation
    int middleRadius = 5;             // 10004
    int sparseRadius = 7;             // 10005
    int denseFrom = 130;              // 10006: the ridge-edge densities that choose among them
    int sparseBelow = 115;            // 10007
    int pixelContrastFloor = 19;      // 10008
    int blockContrastFloor = 17;      // 10009
    int orientedBelow = 196;          // 10010: a pixel's uncertainty
    int coherentBelow = 207;          // 10011: a block's uncertainty
    int repairPasses = 2;             // 10012
    int extraSmoothingCap = 30;       // 10013: the uncertainty that earns the most extra passes
    int extraSmoothingStart = 20;     // 10014: and the one that earns none
    int extraSmoothingBase = 0;       // 10015: passes
    int extraSmoothingGain = 4;       // 10016: passes
    int thinningPasses = 12;          // 10017
    int dropFacingPairs = 1;          // 10018
    int testTexture = 1;              // 10019
    int localMeanRadius = 4;          // 10026
    int deviationRadius = 128;        // 10027
    int densityRadius = 16;           // 10028
    int densitySmoothingRadius = 16;  // 10029
    int orientationRadius = 12;       // 10030
    int repairRadius = 12;            // 10031
    int extraSmoothingRadius = 12;    // 10032
    int uncertaintyRadius = 12;       // 10033
    int squaredDifferences = 0;       // 10034
    int fillMaskHoles = 0;            // 10035
    int growMask = 0;                 // 10036
    int smoothMore = 0;               // 10037
    int maskRadius = 16;              // 10038
    int reportUncertainty = 0;        // 11000: in place of the verdict on the image
};

struct WriterParameters {
    int mostMinutiae = 1024;      // 10020
    int writeQualities = 1;       // 10021
    int writeSingularPoints = 1;  // 10022
    int mostSingularPoints = 64;  // 10023
    int writeCoresOnly = 0;       // 10024
    int writeMap = 1;             // 10025
};

struct MatchingParameters {
    int threshold = 47;           // 200: a score above it is a match
    int largestRotation = 120;    // 201
    int mergeThreshold = 63;      // 300
    int lengthTolerance = 13;     // 20000: also of places after alignment
    int angleTolerance = 9;       // 20001
    int firstBudget = 700;        // 20003: pair records
    int secondBudget = 1400;      // 20004
    int shortestPair = 50;        // 20005
    int longestPair = 150;        // 20006: exclusive
    int coreTolerance = 30;       // 20007
    int coreDivisor = 900;        // 20008
    int coreSlack = 40;           // 20009
    int qualityTolerance = 30;    // 20010
    int qualityDivisor = 900;     // 20011
    int normaliseAbove = 100;     // 20012: pair records
    int normaliseTo = 200;        // 20013
    int swapFrom = 20;            // 20014: the scores that earn a second run with the roles swapped
    int swapTo = 500;             // 20015
    int weighImageQuality = 1;    // 20016
    int weighMinutiaQuality = 1;  // 20017
    int weighMap = 1;             // 20018
    int weighCore = 0;            // 20019
    int groupCandidates = 1;      // 20020
    int scoreScale = 929;         // 20021: thousandths
    int scoreOffset = 2898;       // 20022: thousandths
};

// The four modes each set a group of the others; change them through m1SetParam only.
struct Parameters : ExtractionParameters, WriterParameters, MatchingParameters {
    int extractionMode = 0;  // 110
    int speedMode = 0;       // 210
    int pairTableMode = 0;   // 220
    int preset = 0;          // 1000
};

inline constexpr int kProductNameId = 10;
inline constexpr int kThresholdId = 200;
inline constexpr int kPairTableModeId = 220;
inline constexpr int kSmallPairTables = 256;  // the other mode is 0

enum class ParameterKind { ReadOnlyNumber = 5, Number = 6, Switch = 10, Text = 100 };

// Each gives nothing for an id that is not such a parameter.
std::optional<ParameterKind> m1ParamKind(int id);
std::optional<int> m1GetParam(int id, const Parameters& parameters);
std::optional<std::string_view> m1GetText(int id);

// A number out of range is clamped; a mode that does not exist is refused and changes nothing.
Status setParameter(int id, int value, Parameters& parameters);

}  // namespace ksr::m1
