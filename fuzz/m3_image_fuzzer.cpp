// Finger image records, through engine M3's extraction. The first byte chooses the format and the flags. The record is
// padded with copies of itself, so that a short input can be a large image.
#include "fuzz/fuzzer.h"
#include "mss/m3_image.h"
#include "sim/fingers/finger.h"

namespace ksr::fuzz {
namespace {

using namespace m3;

// Indexed by the low two bits of the first byte. The fourth entry repeats the first, so each
// remainder has a format.
constexpr Format kFormats[] = {Format::kAnsiImage, Format::kIsoImage, Format::kRawImage, Format::kAnsiImage};
constexpr size_t kPaddedSize = 200000;
constexpr size_t kSeedSize = 4000;

// Only the first 4000 of the picture's 160 x 200 = 32000 pixels are kept; run() repeats the record
// to fill the size its header claims.
Bytes seed(uint8_t choice, ByteView header, ByteView pixels) {
    return ByteWriter().u8(choice).bytes(header).bytes(pixels.first(kSeedSize)).take();
}

}  // namespace

std::vector<Bytes> seeds() {
    const sim::Picture picture = sim::Finger(1).impression(1, 160, 200);
    const ImagePtr image = *ksrImageObjectCreate(picture.pixels, picture.height, picture.width, 0);
    std::vector<Bytes> all;
    for (const uint32_t resolution : {300, 333, 364, 508, 1000}) {
        image->horizontalResolution = image->verticalResolution = resolution;
        // With lengths that leave room for any other size.
        Bytes header = copyOf(slice(*m3AdapterBuildFingerImageRecord(*image), 0, 50));
        storeU32be(header, 10, kPaddedSize);
        storeU32be(header, 36, kPaddedSize - 36);
        all.push_back(seed(0, header, picture.pixels));
        // Without these four bytes the header is 46 bytes long and serves the second format. The
        // choice byte carries 1 in its low two bits and the flags above them.
        header.erase(header.begin() + 14, header.begin() + 18);
        all.push_back(seed(1 | (kFrequencyEnhancement | kRefineDirections) << 2, header, picture.pixels));
    }
    ByteWriter raw;
    raw.u32(kPaddedSize);
    for (const uint32_t word :
         {0, 1, 0, 0, 0, 0, 0, 100, 0, 112, 0, 0, 0, 1, 2, 160, 200, 500, 500, 8, 2, 0, 2, 0, 1, 0, 0}) {
        raw.u32(word);
    }
    all.push_back(seed(2, raw.take(), picture.pixels));
    return all;
}

void run(ByteView input) {
    // One byte of choices and at least one of record are needed: with an empty record, the padding
    // loop would never end.
    if (input.size() < 2) return;
    const Format format = kFormats[input[0] % 4];
    // A first byte of 6, for instance, gives 6 % 4 = 2, the raw format, and flags 6 >> 2 = 1.
    const uint32_t flags = input[0] >> 2;
    const EngineContext context{};

    // Whole copies are appended, so the result can exceed kPaddedSize: a record of 3000 bytes is
    // repeated 67 times, to 201000.
    ByteWriter padded;
    while (padded.size() < kPaddedSize) padded.bytes(input.subspan(1));
    for (Bytes record : {copyOf(input.subspan(1)), padded.take()}) {
        const Outcome<FeatureSet> copied = m3ExtractFeatures(context, record, format, kForEverything, flags);
        // Runs second because it is given the record itself to work in; the copying extraction
        // needs the bytes as they came.
        const Outcome<FeatureSet> inPlace = m3ExtractFeaturesInPlace(context, record, format, kForEverything, flags);
        // Holds in one direction only: the extraction in place may refuse a record that the
        // copying one accepts, but never the reverse.
        if (inPlace.ok()) require(copied.ok() && copied->view == inPlace->view);
        if (copied.ok()) require(m3ExportToBytes(context, *copied, Format::kCompactFeatures).ok());
    }
}

}  // namespace ksr::fuzz
