// Comparing a rendered frame with a reference render. The tolerance is the one the reference
// set was judged with: per channel, a mean absolute difference of at most 2 levels, and at most
// 2 % of the pixels differing by more than 8 levels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scenara::reference {

constexpr double kMaxMeanDifference = 2.0;
constexpr int kLargeDifference = 8;
constexpr double kMaxLargeFraction = 0.02;

struct FrameDifference {
    std::array<double, 3> mean{};            // red, green, blue: mean |actual - expected|
    std::array<double, 3> large_fraction{};  // share of pixels differing by more than 8
    bool Within() const;
    std::string Describe() const;
};

// Both images RGBA8, top row first, width * height * 4 bytes; alpha is not compared (the back
// buffer has none).
FrameDifference CompareFrames(const std::vector<std::uint8_t>& actual,
                              const std::vector<std::uint8_t>& expected, int width, int height);

}  // namespace scenara::reference
