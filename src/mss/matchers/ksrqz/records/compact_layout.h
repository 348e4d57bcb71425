// The numbers that the reader and the writer of compact records share. docs/engine-m3.md has the layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ksr::m3::compact {

// Bits of the header word.
inline constexpr uint16_t kNewStyle = 0x8000;
inline constexpr uint16_t kEnciphered = 0x4000;
inline constexpr uint16_t kLittleEndian = 0x2000;
inline constexpr uint16_t kAnotherViewFollows = 0x1000;
inline constexpr uint16_t kTaggedBlocks = 0x0800;
inline constexpr uint16_t kUnknownCipher = 0x0200;

inline constexpr uint8_t kEndMarker = 111;
inline constexpr size_t kFrameSize = 5;  // header word, body length, end marker

inline constexpr uint8_t kBlockVersion = 4;
inline constexpr int kLargestOrigin = 833;
inline constexpr uint32_t kLargestArea = kLargestOrigin * kLargestOrigin;

enum class Kind : uint32_t { kEnrollmentSample = 0, kTemplateView = 1, kProbe = 2 };

// From these values on, a step in y and an x take two bytes; the first is this value plus the high bits.
inline constexpr int kLongStep = 0x1C;
inline constexpr int kLongX = 0xFE;
inline constexpr int kLargestStep = 0x3FF;
inline constexpr int kLargestX = 0x1FF;
inline constexpr int kLargestY = 0x7FFF;

enum class Tag : uint8_t {
    kEnd = 0,
    kMinutiaAttributes = 3,
    kFingerQuality = 4,
    kFurtherAttribute = 6,
    kVersion = 7,
    kPurpose = 10,
    kNeighbourWeights = 11,
};

}  // namespace ksr::m3::compact
