// What the entry points of engine M3 work with: its tuning values and the constants of its records. A context is a
// plain value that no entry point changes, so any number of threads may share one.
#pragma once

#include <array>
#include <cstdint>

namespace ksr::m3 {

class ExtractionObserver;

struct ExtractionParams {
    int32_t cornerThreshold = 1328;  // that both eigenvalues of the structure tensor must exceed
    int32_t minimumResponse = 80;    // of the verification filters
    int32_t dominance = 102;         // Q8: the most that the opposite direction may reach of that response
    int32_t typeThreshold = 105;     // a weaker minutia stays unclassified
    uint32_t minimumMinutiae = 4;
    uint32_t minimumArea = 11000;            // square feature units
    ExtractionObserver* observer = nullptr;  // for diagnosis; not owned
};

struct PairingParams {
    uint16_t minimumPeakVotes = 10;  // a peak needs more than this
    uint8_t rotationWindow = 7;      // adjacent rotations whose votes count together
};

// Bounds on the sum of the squared entries of a 2 x 2 matrix, which is twice its squared scale.
struct NormRange {
    int32_t minimum;
    int32_t maximum;
};

struct AlignmentParams {
    NormRange squaredNorm{84050, 188498};   // Q8 entries: scales from 0.8 to 1.2
    uint16_t inlierRadiusSquared = 25;      // feature units
    uint16_t candidateRadiusSquared = 225;  // feature units
    uint8_t candidateCellRadiusSquared = 16;
    uint8_t translationCellRadiusSquared = 3;
    uint8_t rotationHalfWidth = 7;
};

// Turns a raw score into a score index in Q16.
struct Calibration {
    int32_t offset;
    int32_t scale;
};

struct MatchParams {
    Calibration singleView{-1883505, 248};
    Calibration fourViews{-2473329, 295};
    PairingParams pairing;
    AlignmentParams alignment;
};

struct EngineParams {
    ExtractionParams extraction;
    MatchParams match;
    NormRange alignmentDataNorm{26586632, 41332232};  // Q12 entries
};

using KeySource = std::array<uint8_t, 16>;
using CipherRegister = std::array<uint8_t, 8>;

// A compact record can only be read with the values that it was written with.
struct CipherConstants {
    KeySource keySource;
    KeySource descriptorKeySource;  // unlocks the key source of a caller's KeyDescriptor
    KeySource keyMask;
    CipherRegister initialRegister;
};

// Written into the envelopes of wrapped records, and never read back.
struct EnvelopeConstants {
    using Identifier = std::array<uint8_t, 16>;
    using TimeStamp = std::array<uint8_t, 13>;  // YYMMDDhhmmssZ

    Identifier featureKind;
    Identifier templateKind;
    Identifier product;
    Identifier issuer;
    Identifier subject;
    TimeStamp featureTime;
    TimeStamp templateTime;
};

struct EngineContext {
    CipherConstants cipher;
    EnvelopeConstants envelope;
    EngineParams params;
};

}  // namespace ksr::m3
