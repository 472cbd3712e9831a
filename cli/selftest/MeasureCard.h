// The self-test's device calls: stepping the outputs and walking P0, reading what comes back.
#pragma once

#include "cli/CliOptions.h"
#include "cli/selftest/SelfTestMeasurements.h"

// Each reads into measured until done or an ending signal, stopping after the reading under
// way; false when stopped. A step cut short is not kept.
bool MeasureAnalog(const SelfTestOptions& options, SelfTestMeasurements& measured);
bool MeasurePorts(const SelfTestOptions& options, SelfTestMeasurements& measured);

// Both outputs at 0 V and P0 at 255, as the panel starts.
void RestoreOutputs();

// What the report and the message on a stop say the outputs were put back to.
inline constexpr const char* restoredText =
    "Outputs back as the panel starts them: output 1 and output 2 at 0 V, P0 = 255.";
