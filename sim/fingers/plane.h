// Points, turns and wave phases as complex numbers: x to the right, y downwards.
//
// Only the operations that IEEE 754 rounds exactly are used (no library sine), so every build draws the same pictures.
#pragma once

#include <cmath>
#include <numbers>

namespace ksr::sim {

inline constexpr float kFullTurn = 2 * std::numbers::pi_v<float>;

struct Complex {
    float x = 0;
    float y = 0;
};

inline Complex operator+(Complex a, Complex b) { return {a.x + b.x, a.y + b.y}; }
inline Complex operator-(Complex a, Complex b) { return {a.x - b.x, a.y - b.y}; }
inline Complex operator*(Complex a, Complex b) { return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x}; }
inline Complex operator*(Complex a, float scale) { return {a.x * scale, a.y * scale}; }
inline Complex conjugate(Complex a) { return {a.x, -a.y}; }
inline float dot(Complex a, Complex b) { return a.x * b.x + a.y * b.y; }

inline Complex unit(Complex a) {
    const float length = std::sqrt(dot(a, a));
    return length > 0 ? a * (1 / length) : Complex{1, 0};
}

// (cos, sin) of an angle of up to a turn or so: the series for a sixteenth of it, doubled four times.
inline Complex turnBy(float radians) {
    const float part = radians / 16;
    const float square = part * part;
    Complex turn{1 - square / 2 * (1 - square / 12), part * (1 - square / 6 * (1 - square / 20))};
    for (int doubling = 0; doubling < 4; ++doubling) turn = turn * turn;
    return turn;
}

}  // namespace ksr::sim
