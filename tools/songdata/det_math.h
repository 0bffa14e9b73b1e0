// Sine, exponential and noise built from plain IEEE double operations, so the
// synthesised samples come out byte for byte the same on every build
// (library sin/exp may differ in the last bit between versions).
#pragma once
#include <cmath>
#include <cstdint>

namespace songdata {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;

// sin(2 pi x): x in turns.
inline double SinTurns(double x) {
  x -= std::floor(x + 0.5);  // [-0.5, 0.5)
  if (x > 0.25) x = 0.5 - x;
  if (x < -0.25) x = -0.5 - x;
  double y = 2 * kPi * x;  // [-pi/2, pi/2]
  double y2 = y * y;
  double term = y, sum = y;
  for (int k = 1; k <= 9; ++k) {
    term = -term * y2 / double((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

inline double CosTurns(double x) { return SinTurns(x + 0.25); }

inline double ExpD(double x) {
  if (x < -700) return 0;
  if (x > 700) x = 700;
  double k = std::floor(x / kLn2 + 0.5);
  double r = x - k * kLn2;  // |r| <= ~0.35
  double term = 1, sum = 1;
  for (int i = 1; i <= 20; ++i) {
    term = term * r / i;
    sum += term;
  }
  return std::ldexp(sum, int(k));
}

// 2^x.
inline double Pow2(double x) { return ExpD(x * kLn2); }

// A small deterministic noise source (xorshift32); values in [-1, 1).
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

}  // namespace songdata
