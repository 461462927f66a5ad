/*
 * Measures how far a rendered RGBA8 frame is from a reference frame, channel by channel, and
 * judges the result against the shared tolerance constants. CompareFrames walks both buffers once
 * and fills a FrameDifference. Within then checks it against the limits, and Describe formats it
 * for a failure message.
 */
#include "tests/reference/compare.h"

#include <cstdio>
#include <cstdlib>

namespace scenara::reference {

bool FrameDifference::Within() const {
    for (int c = 0; c < 3; ++c) {
        if (mean[c] > kMaxMeanDifference || large_fraction[c] > kMaxLargeFraction) return false;
    }
    return true;
}

std::string FrameDifference::Describe() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "mean difference R %.2f G %.2f B %.2f (at most %.0f); pixels off by more than "
                  "%d: R %.1f%% G %.1f%% B %.1f%% (at most %.0f%%)",
                  mean[0], mean[1], mean[2], kMaxMeanDifference, kLargeDifference,
                  large_fraction[0] * 100, large_fraction[1] * 100, large_fraction[2] * 100,
                  kMaxLargeFraction * 100);
    return text;
}

FrameDifference CompareFrames(const std::vector<std::uint8_t>& actual,
                              const std::vector<std::uint8_t>& expected, int width, int height) {
    FrameDifference d;
    const std::size_t count = std::size_t(width) * height;
    // An empty frame, or either buffer shorter than width * height * 4 bytes, gets the worst
    // possible values so Within fails instead of reading past the end.
    if (count == 0 || actual.size() < count * 4 || expected.size() < count * 4) {
        d.mean = {255, 255, 255};
        d.large_fraction = {1, 1, 1};
        return d;
    }
    std::array<double, 3> sum{};
    std::array<std::size_t, 3> large{};
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(int(actual[i * 4 + c]) - int(expected[i * 4 + c]));
            sum[c] += diff;
            if (diff > kLargeDifference) ++large[c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        // For example, 100 pixels whose red differences sum to 150 give a mean of 1.5, which
        // passes. Three of them over 8 give 0.03, which is over the 0.02 limit.
        d.mean[c] = sum[c] / double(count);
        d.large_fraction[c] = double(large[c]) / double(count);
    }
    return d;
}

}  // namespace scenara::reference
