// Judges the self-test's measurements against the wiring, line by line; no device calls.
#pragma once

#include "cli/selftest/CheckedLine.h"
#include "cli/selftest/SelfTestMeasurements.h"
#include "cli/selftest/Wiring.h"

#include <vector>

// The analog lines (refused settings, pins, pairs) need every step; the P1 lines the walk over
// P0.
std::vector<CheckedLine>
JudgeAnalogLines(const Wiring& wiring, const SelfTestMeasurements& measured, double toleranceVolts);
std::vector<CheckedLine> JudgePortLines(const Wiring& wiring, const SelfTestMeasurements& measured);
// Both, in the report's order.
std::vector<CheckedLine> JudgeSelfTest(const Wiring& wiring, const SelfTestMeasurements& measured,
                                       double toleranceVolts);
