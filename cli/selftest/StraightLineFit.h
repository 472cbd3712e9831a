// The straight line that best carries one series of values onto another (least squares), and how
// closely the values keep to it: how the self-test tells a line that follows an output from one
// that merely moves.
#pragma once

#include <optional>
#include <vector>

struct StraightLineFit {
    // measured ≈ gain * reference + offset.
    double gain = 0;
    double offset = 0;
    // Pearson's correlation of the two series: 1 or -1 when every value lies on the line, near
    // 0 when the measured values move on their own. 0 when they do not move at all.
    double correlation = 0;
};

// Nothing when the reference does not move (no line to fit), the series differ in length, or a
// value is no number.
std::optional<StraightLineFit> FitStraightLine(const std::vector<double>& measured,
                                               const std::vector<double>& reference);
