// The self-test's one sequence on an opened card: measure, judge, report, put the outputs back.
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/SelfTestReport.h"
#include "cli/selftest/Wiring.h"

#include <vector>

struct SelfTestOutcome {
    // Every step measured and every line judged; false when an ending signal cut it short.
    bool completed = false;
    // Every part of the report written so far went out; false when a write failed.
    bool written = false;
    // The lines judged, in the report's order.
    std::vector<CheckedLine> lines;
};

// Writes the heading, then measures and judges the analog lines and, if the wiring says P1
// reads P0, the port lines, each part into the report as soon as it is judged. An ending signal
// or a failed write ends the measuring; the outputs are put back (RestoreOutputs) in either
// case. The report's end is the caller's, who knows whether the stop ends the program too.
SelfTestOutcome MeasureAndJudge(const Wiring& wiring, const SelfTestOptions& options,
                                SelfTestReport& report);
