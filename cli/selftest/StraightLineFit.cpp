// Least squares over the steps, centred on the means so that large offsets lose no precision.
#include "cli/selftest/StraightLineFit.h"

#include <cmath>

std::optional<StraightLineFit> FitStraightLine(const std::vector<double>& measured,
                                               const std::vector<double>& reference) {
    // Pairs are matched by index, so the lengths must agree; an empty series would make the means
    // divide by zero.
    if (measured.size() != reference.size() || measured.empty()) {
        return std::nullopt;
    }
    const double count = static_cast<double>(measured.size());
    double meanMeasured = 0;
    double meanReference = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        if (!std::isfinite(measured[i]) || !std::isfinite(reference[i])) {
            return std::nullopt;
        }
        // Dividing before adding keeps the running sum from overflowing on large values.
        meanMeasured += measured[i] / count;
        meanReference += reference[i] / count;
    }
    double covariance = 0;
    double referenceSpread = 0;
    double measuredSpread = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const double fromReference = reference[i] - meanReference;
        const double fromMeasured = measured[i] - meanMeasured;
        covariance += fromReference * fromMeasured;
        referenceSpread += fromReference * fromReference;
        measuredSpread += fromMeasured * fromMeasured;
    }
    // The gain divides by this spread. The negated test refuses NaN as well as 0, which "<= 0"
    // would let through.
    if (!(referenceSpread > 0)) {
        return std::nullopt;
    }
    StraightLineFit fit;
    // Reference -1, 0, 1 and measured -1.5, 0.5, 2.5 give covariance 4 and spread 2, so gain 2 and
    // offset 0.5.
    fit.gain = covariance / referenceSpread;
    fit.offset = meanMeasured - fit.gain * meanReference;
    // Flat measurements would make this 0 / 0, so they count as uncorrelated.
    fit.correlation =
        measuredSpread > 0 ? covariance / std::sqrt(referenceSpread * measuredSpread) : 0.0;
    return fit;
}
