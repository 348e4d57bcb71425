/*
 * Makes one synthetic finger, swipes it through a simulated sensor, and writes both pictures next
 * to each other as a PNG. The file is put together in memory, from the pixel rows through a zlib
 * stream to the chunks, so a failed capture leaves an existing file untouched. The encoder is
 * written out here and does not compress.
 */
#include "bench/accuracy/picture.h"

#include <fstream>

#include "bench/station.h"
#include "client/capture.h"
#include "pal/crypto/checksum.h"
#include "sim/fingers/finger.h"
#include "tests/support/swipe_rig.h"

namespace ksr::accuracy {
namespace {

constexpr uint32_t kFingerSeed = 1;
constexpr int kGap = 16;  // white columns between the two

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kGreyColour = 0, kEightBits = 8;
constexpr uint8_t kNoFilter = 0;
constexpr size_t kLargestStoredBlock = 65535;

void putU32be(Bytes& bytes, uint32_t value) {
    // The highest byte goes first, as PNG wants: 258 becomes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(Bytes& file, const char (&type)[5], ByteView data) {
    putU32be(file, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so these two are joined first.
    // The type is an array of five because a literal ends in a zero, which is left out.
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    file.insert(file.end(), typed.begin(), typed.end());
    putU32be(file, palCryptoCrc32(typed));
}

// A zlib stream of stored blocks: the pictures are small, and this needs no compressor.
Bytes zlibStored(ByteView data) {
    // The two bytes must form a multiple of 31 when read as one number: 0x7801 is 30721, or 31
    // times 991.
    Bytes stream = {0x78, 0x01};
    for (size_t at = 0;;) {
        // 100000 bytes become a block of 65535 and a last one of 34465. Empty data still gives one
        // block, of length 0, because the loop ends only after a block is written.
        const size_t length = std::min(kLargestStoredBlock, data.size() - at);
        const bool last = at + length == data.size();
        stream.push_back(last ? 1 : 0);
        // The length and its complement go low byte first, unlike the checksum at the end of the
        // stream and the numbers in the chunks.
        stream.push_back(static_cast<uint8_t>(length));
        stream.push_back(static_cast<uint8_t>(length >> 8));
        stream.push_back(static_cast<uint8_t>(~length));
        stream.push_back(static_cast<uint8_t>(~length >> 8));
        stream.insert(stream.end(), data.begin() + static_cast<ptrdiff_t>(at),
                      data.begin() + static_cast<ptrdiff_t>(at + length));
        at += length;
        if (last) break;
    }
    putU32be(stream, palCryptoAdler32(data));
    return stream;
}

Bytes pngOf(const sim::Picture& picture) {
    Bytes header;
    putU32be(header, static_cast<uint32_t>(picture.width));
    putU32be(header, static_cast<uint32_t>(picture.height));
    header.insert(header.end(), {kEightBits, kGreyColour, 0, 0, 0});  // deflate, adaptive filters, not interlaced

    Bytes rows;
    for (int y = 0; y < picture.height; ++y) {
        // Each row starts with the number of its filter, so a row takes one byte more than the
        // picture is wide.
        rows.push_back(kNoFilter);
        const auto row = picture.pixels.begin() + static_cast<ptrdiff_t>(y * picture.width);
        rows.insert(rows.end(), row, row + picture.width);
    }

    Bytes file(std::begin(kPngSignature), std::end(kPngSignature));
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", zlibStored(rows));
    putChunk(file, "IEND", {});
    return file;
}

sim::Picture swipedOnce(const sim::Picture& finger) {
    const bench::Station station("sorvix-430");
    // The swipe is queued first, so that it is there when the capture below asks for a finger.
    station.device->queueSwipe({finger});
    const Result<ImagePtr> captured = ksrSensorGetFingerprint(*ksrSafeGetSensor(station.sensor));
    // Must come before the result is dereferenced, since a failed capture has no image.
    bench::require(captured.status());
    return test::pictureOf(**captured);
}

sim::Picture sideBySide(const sim::Picture& left, const sim::Picture& right) {
    // Nothing is drawn in the gap or below the shorter picture, so both keep the fill of a new
    // picture.
    sim::Picture both(left.width + kGap + right.width, std::max(left.height, right.height));
    for (int y = 0; y < left.height; ++y)
        for (int x = 0; x < left.width; ++x) both.at(x, y) = left.at(x, y);
    for (int y = 0; y < right.height; ++y)
        for (int x = 0; x < right.width; ++x) both.at(left.width + kGap + x, y) = right.at(x, y);
    return both;
}

}  // namespace

void writeSwipePicture(const std::filesystem::path& file) {
    const sim::Picture finger = sim::Finger(kFingerSeed).impression(1);
    const Bytes png = pngOf(sideBySide(finger, swipedOnce(finger)));
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // A stream that failed to open or to write stays in its failed state, so this one test covers
    // those steps as well.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace ksr::accuracy
