/*
 * Renders a swipe as the byte stream of a sensor. For each distance on the motion's track, the
 * picture is sampled under every element, and the samples go through gain, polarity, an optional
 * high-pass, a fixed pattern and noise before they are packed into numbered lines of one size.
 * Lines without a finger take the same path with a signal of zero. Each call builds its own
 * readout, so the line counter and the noise start anew and calls do not affect each other.
 */
#include "sim/swipe/swipe_sensor.h"

#include <numeric>

#include "sim/fingers/random.h"
#include "sim/swipe/line.h"

namespace ksr::sim {
namespace {

constexpr float kRowDistance = 8;
constexpr float kRestingLevel = 128;
constexpr float kGain = 0.75F;        // leaves room for the overshoot of the high-pass
constexpr float kHighPass = 0.9355F;  // what is left of a sample one pixel later
constexpr float kNoise = 3;           // the most that a sample is off, from line to line

// Turns what the elements feel into lines.
class Readout {
public:
    Readout(const Wiring& wiring, uint32_t bitDepth, size_t lineSize, float patternSpread, uint32_t noiseSeed,
            uint16_t counter)
        : wiring_(wiring),
          bitDepth_(bitDepth),
          lineSize_(lineSize),
          patternSpread_(patternSpread),
          noise_(noiseSeed),
          counter_(counter) {}

    // `feel(auxiliary, pixel)` is how much brighter than its average the skin is over that element.
    template <class Feel>
    void addLine(const Feel& feel) {
        // The main row must be read before the auxiliary one, as the register block describes them
        // in that order.
        samples_.clear();
        readRow(wiring_.main, [&](int pixel) { return feel(false, pixel); });
        readRow(wiring_.auxiliary, [&](int pixel) { return feel(true, pixel); });
        send();
    }

    void addBareLines(size_t count) {
        for (size_t i = 0; i < count; ++i) addLine([](bool, int) { return 0.0F; });
    }

    // Moves the stream out, so this is the last call on a readout.
    Bytes take() { return std::move(stream_); }

private:
    template <class Feel>
    void readRow(const Wiring::Row& row, const Feel& feel) {
        // The filter starts from rest in each row, so nothing carries over from one row to the
        // next.
        float signal = 0;
        float previous = 0;
        for (const auto [column, pixel] : row.elements) {
            const float input = kGain * static_cast<float>(row.polarity) * feel(pixel);
            // An even brightness fades along the row: a constant input of 10 gives 10, 9.36, 8.75
            // and so on.
            signal = wiring_.differential ? kHighPass * signal + input - previous : input;
            previous = input;
            // Seeded by the column, so an element is off by the same amount in every line, while
            // the noise goes on changing.
            const float offset = Random(static_cast<uint64_t>(column)).within(patternSpread_);
            const float level = kRestingLevel + signal + offset + noise_.within(kNoise);
            // The half rounds, as the cast cuts off; the clamp keeps the cast within a byte.
            samples_.push_back(static_cast<uint8_t>(std::clamp(level + 0.5F, 0.0F, 255.0F)));
        }
    }

    void send() {
        Bytes header(kLineHeaderSize);
        // The counter has 16 bits and goes from 65535 back to 0.
        numberLine(header, counter_++);
        header[kLineFlagsAt] = static_cast<uint8_t>(bitDepth_);
        ByteWriter line;
        line.bytes(header);
        if (bitDepth_ == 4) {
            // With an even count the loop never reaches this extra sample: 264 samples still make
            // 132 bytes.
            samples_.push_back(0);  // the partner of an odd last sample
            for (size_t i = 1; i < samples_.size(); i += 2) line.u8(packedPixels(samples_[i - 1], samples_[i]));
        } else {
            line.bytes(samples_);
        }
        const ByteView bytes = line.padTo(lineSize_).written().first(lineSize_);
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    }

    const Wiring& wiring_;
    uint32_t bitDepth_;
    size_t lineSize_;
    float patternSpread_;
    Random noise_;
    uint16_t counter_;
    Bytes samples_;
    Bytes stream_;
};

// 264 samples of 4 bits need 8 + 132 = 140 bytes, which a Pelmo chip sends as they are and the
// others round up to 144.
size_t naturalLineSize(const Wiring& wiring, uint32_t bitDepth) {
    const size_t samples = wiring.main.elements.size() + wiring.auxiliary.elements.size();
    const size_t size = kLineHeaderSize + (samples * bitDepth + 7) / 8;
    return wiring.pelmo ? size : (size + 15) / 16 * 16;
}

float meanGrey(const Picture& picture) {
    // The lower limit of 1 makes an empty picture's mean 0 instead of a division by zero.
    const double sum = std::accumulate(picture.pixels.begin(), picture.pixels.end(), 0.0);
    return static_cast<float>(sum / static_cast<double>(std::max<size_t>(picture.pixels.size(), 1)));
}

}  // namespace

// The natural size is computed from `wiring_`, which therefore has to be declared before
// `lineSize_`.
SwipeSensor::SwipeSensor(uint32_t flexId, uint32_t bitDepth, size_t lineSize, float patternSpread)
    : wiring_(wiringOf(flexId)),
      bitDepth_(bitDepth),
      lineSize_(lineSize != 0 ? lineSize : naturalLineSize(wiring_, bitDepth)),
      patternSpread_(patternSpread) {}

Bytes SwipeSensor::registerBlock() const {
    constexpr uint32_t kProgramAddress = 0x30000288;

    if (!wiring_.pelmo) return sorvixRegisterBlock(wiring_, bitDepth_);
    const Bytes program = pelmoSequenceProgram(wiring_);
    return ByteWriter().u32(kProgramAddress).u32(static_cast<uint32_t>(program.size() / 4)).bytes(program).take();
}

Bytes SwipeSensor::bareLines(size_t count, uint32_t noiseSeed, uint16_t firstCounter) const {
    Readout readout(wiring_, bitDepth_, lineSize_, patternSpread_, noiseSeed, firstCounter);
    readout.addBareLines(count);
    return readout.take();
}

Bytes SwipeSensor::swipe(const Picture& picture, const Motion& motion) const {
    const bool turned = motion.direction == SwipeDirection::kAuxiliaryRowFirst;
    // Turning and mirroring each reverse the row, so both together cancel out.
    const float rightwards = turned != wiring_.mirrored ? -1 : 1;
    // Rows count downwards. The auxiliary row normally looks 8 rows further down, off the picture
    // at first, so the main row meets the skin before it does.
    const float auxiliaryBelow = turned ? -kRowDistance : kRowDistance;
    const float middlePixel = static_cast<float>(width() - 1) / 2;
    const auto bottom = static_cast<float>(picture.height - 1);
    const float average = meanGrey(picture);

    Readout readout(wiring_, bitDepth_, lineSize_, patternSpread_, motion.noiseSeed, 0);
    readout.addBareLines(static_cast<size_t>(motion.linesBefore));
    for (const float travelled : trackOf(motion, picture.height)) {
        // Drift is centred on the middle of the way: at 0.1 and 201 rows it runs from -10 to about
        // +10 columns.
        const float middle = static_cast<float>(picture.width - 1) / 2 + motion.drift * (travelled - bottom / 2);
        readout.addLine([&](bool auxiliary, int pixel) {
            const float y = bottom - travelled + (auxiliary ? auxiliaryBelow : 0);
            // Off the picture an element feels the average, just like bare sensor.
            if (y < 0 || y > bottom) return 0.0F;
            return greyAt(picture, middle + rightwards * (static_cast<float>(pixel) - middlePixel), y) - average;
        });
    }
    readout.addBareLines(static_cast<size_t>(motion.linesAfter));
    return readout.take();
}

}  // namespace ksr::sim
