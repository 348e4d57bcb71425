// The skin is a coarse grid of plane waves, each running across the ridge flow at its place. They start in random
// phases and are nudged towards their neighbours a few times. Where they cannot all agree a ridge ends or forks, so
// the minutiae come about as they do in a real finger, and the number of sweeps sets how many remain.
#include "sim/fingers/ridges.h"

#include "sim/fingers/plane.h"
#include "sim/fingers/random.h"

namespace ksr::sim {
namespace {

constexpr int kCellSize = 5;  // pixels between waves
constexpr int kSweeps = 14;

// Without bends and ripples, fingers of one pattern are far more alike than real ones, and match each other.
constexpr float kShortestBend = 400;  // pixels
constexpr float kBendAngle = 0.15f;   // radians
constexpr float kShortestRipple = 60;
constexpr float kRippleHeight = 4;

// A smooth random field of about -1 to 1: a few long waves.
class Swell {
public:
    Swell(Random& random, float shortest, float longest) {
        for (Part& part : parts_) {
            const Complex direction = turnBy(random.within(kFullTurn / 2));
            part = {direction * (1 / random.between(shortest, longest)), random.between(0, 1)};
        }
    }

    float at(Complex place) const {
        float sum = 0;
        for (const Part& part : parts_) {
            const float turns = dot(part.turnsPerPixel, place) + part.start;
            sum += turnBy((turns - std::floor(turns) - 0.5f) * kFullTurn).x;
        }
        return sum / 2;
    }

private:
    struct Part {
        Complex turnsPerPixel;
        float start;
    };

    Part parts_[4];
};

// The ridge flow: level far away, turning half a turn one way round each core and the other way round each delta.
class Flow {
public:
    Flow(Random& random, Complex centre) {
        const bool whorl = random.below(3) == 0;
        const float side = random.below(2) == 0 ? 1 : -1;
        const Complex core = centre + Complex{random.within(20), random.between(-55, -15)};
        addLoop(random, core, side);
        if (whorl) addLoop(random, core + Complex{random.within(15), random.between(30, 55)}, -side);
    }

    // A unit vector across the ridges. Its sign is arbitrary.
    Complex acrossAt(Complex place) const {
        Complex doubled{-1, 0};
        for (const Loop& loop : loops_)
            doubled = doubled * unit(place - loop.core) * conjugate(unit(place - loop.delta));
        const float x = std::sqrt(std::max(0.0f, (1 + doubled.x) / 2));
        const float y = std::sqrt(std::max(0.0f, (1 - doubled.x) / 2));
        return {x, doubled.y < 0 ? -y : y};
    }

private:
    struct Loop {
        Complex core;
        Complex delta;
    };

    void addLoop(Random& random, Complex core, float side) {
        loops_.push_back({core, core + Complex{side * random.between(45, 115), random.between(95, 160)}});
    }

    std::vector<Loop> loops_;
};

struct Wave {
    Complex number;  // radians a pixel
    Complex phase;
};

// A wave and its mirror image draw the same ridges: gives the form of `wave` that runs the way of `reference`.
Wave alignedWith(const Wave& reference, const Wave& wave) {
    return dot(reference.number, wave.number) >= 0 ? wave : Wave{wave.number * -1, conjugate(wave.phase)};
}

class WaveGrid {
public:
    WaveGrid(Random& random, int width, int height) : columns_(width / kCellSize + 2), rows_(height / kCellSize + 2) {
        const Flow flow(random, {width / 2.0f, height / 2.0f});
        const float ridgePeriod = random.between(8.6f, 9.6f);
        const Swell bend(random, kShortestBend, 2 * kShortestBend);
        for (int row = 0; row < rows_; ++row) {
            for (int column = 0; column < columns_; ++column) {
                const Complex place = offset(column, row) * kCellSize;
                const Complex across = flow.acrossAt(place) * turnBy(kBendAngle * bend.at(place));
                waves_.push_back({across * (kFullTurn / ridgePeriod), turnBy(random.within(kFullTurn / 2))});
            }
        }
    }

    void sweep(bool backwards) {
        const int count = columns_ * rows_;
        for (int i = 0; i < count; ++i) {
            const int cell = backwards ? count - 1 - i : i;
            settle(cell % columns_, cell / columns_);
        }
    }

    // Pushes the skin about a little, which makes the ridges wander without breaking any.
    void ripple(Random& random) {
        const Swell sideways(random, kShortestRipple, 2 * kShortestRipple);
        const Swell lengthways(random, kShortestRipple, 2 * kShortestRipple);
        for (int cell = 0; cell < columns_ * rows_; ++cell) {
            const Complex place = offset(cell % columns_, cell / columns_) * kCellSize;
            const Complex push = Complex{sideways.at(place), lengthways.at(place)} * kRippleHeight;
            waves_[cell].phase = waves_[cell].phase * turnBy(dot(waves_[cell].number, push));
        }
    }

    // The height of the skin, -1 to 1: the four waves around the pixel, the nearer the stronger.
    float heightAt(int x, int y) const {
        const int left = x / kCellSize;
        const int top = y / kCellSize;
        Complex sum;
        for (int row = top; row <= top + 1; ++row) {
            for (int column = left; column <= left + 1; ++column) {
                const Wave wave = alignedWith(at(left, top), at(column, row));
                const Complex away = offset(x - column * kCellSize, y - row * kCellSize);
                const float weight = (kCellSize - std::abs(away.x)) * (kCellSize - std::abs(away.y));
                sum = sum + wave.phase * turnBy(dot(wave.number, away)) * weight;
            }
        }
        return unit(sum).x;
    }

private:
    static Complex offset(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }
    const Wave& at(int column, int row) const { return waves_[row * columns_ + column]; }

    // Gives a wave the phase that its neighbours would have at its place.
    void settle(int column, int row) {
        Wave& wave = waves_[row * columns_ + column];
        Complex sum;
        for (int y = std::max(row - 1, 0); y <= std::min(row + 1, rows_ - 1); ++y) {
            for (int x = std::max(column - 1, 0); x <= std::min(column + 1, columns_ - 1); ++x) {
                const Wave other = alignedWith(wave, at(x, y));
                const Complex way = offset(column - x, row - y) * kCellSize;
                sum = sum + other.phase * turnBy(dot(wave.number + other.number, way) / 2);
            }
        }
        wave.phase = unit(sum);
    }

    int columns_;
    int rows_;
    std::vector<Wave> waves_;
};

}  // namespace

Picture growRidges(uint32_t seed, int width, int height) {
    Random random(seed);
    WaveGrid grid(random, width, height);
    for (int sweep = 0; sweep < kSweeps; ++sweep) grid.sweep(sweep % 2 == 1);
    grid.ripple(random);

    Picture ridges(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ridges.at(x, y) = static_cast<uint8_t>(128 + 127 * grid.heightAt(x, y));
    }
    return ridges;
}

}  // namespace ksr::sim
