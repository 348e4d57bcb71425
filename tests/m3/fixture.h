// What the tests of engine M3 share.
#pragma once

#include <gtest/gtest.h>

#include "mss/m3_image.h"
#include "sim/fingers/finger.h"

namespace ksr::m3 {

// With the installation's default constants.
const EngineContext& testContext();

// Spaces between the digits are ignored.
Bytes hex(std::string_view digits);

KsrImage imageOf(const sim::Picture& picture, uint32_t resolution = 508);
Bytes ansiImageOf(const sim::Picture& picture, uint32_t resolution = 508);
FeatureSet featuresOf(const sim::Picture& picture);

// A view that no image was needed for: minutiae strewn over the whole window.
FeatureSet strewnFeatures(uint32_t seed, size_t count = 40);

Template templateOf(std::initializer_list<FeatureSet> views);

template <class Kind>
Kind importAs(ByteView record, Format format, Purpose purpose, const ImportOptions& options = {}) {
    const Outcome<Object> read = m3Import(testContext(), record, format, purpose, options);
    EXPECT_EQ(read.status(), Status::kOk);
    return std::get<Kind>(*read);
}

inline Status importStatus(ByteView record, Format format, Purpose purpose = kForMatching,
                           const ImportOptions& options = {}) {
    return m3Import(testContext(), record, format, purpose, options).status();
}

inline Bytes exportAs(const Object& object, Format format, const ExportOptions& options = {}) {
    return *m3ExportToBytes(testContext(), object, format, options);
}

inline ScoreIndex indexOf(const FeatureSet& probe, const Template& stored) {
    return m3Compare(testContext(), probe, stored).scoreIndex;
}

// The default threshold is passed from here on.
inline constexpr ScoreIndex kMatchingIndex = 52;

// A copy with some bytes replaced.
Bytes patched(ByteView record, size_t offset, std::string_view digits);

}  // namespace ksr::m3
