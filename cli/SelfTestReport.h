// The self-test's report, written as the test goes: a table for people or JSON for test rigs.
#pragma once

#include "cli/CliOptions.h"
#include "cli/OutputFile.h"
#include "cli/SelfTest.h"

#include <vector>

// What the report and the message on a stop say the outputs were put back to.
inline constexpr const char* restoredText =
    "Outputs back as the panel starts them: output 1 and output 2 at 0 V, P0 = 255.";

// The report as the test goes: the heading at once, each line as soon as it is judged, and an
// end that says whether a signal stopped it. Each part goes out with its own write, so a
// stopped test has shown every line it judged.
class StreamedReport {
public:
    StreamedReport(const SelfTestOptions& options, OutputFile& output);

    // Each false when the output failed; Problem() of the output tells why.
    bool Heading(const std::vector<OutputStep>& steps);
    bool Lines(const std::vector<CheckedLine>& lines);
    // stopSignal: the signal that stopped the test before every line was judged, or 0.
    bool End(int stopSignal);

    bool AllPassed() const { return m_failed == 0; }

private:
    const SelfTestOptions& m_options;
    OutputFile& m_output;
    bool m_json;
    int m_lines = 0;
    int m_failed = 0;
};
