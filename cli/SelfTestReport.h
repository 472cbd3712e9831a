// The self-test's report, written as the test goes: a table for people or JSON for test rigs.
#pragma once

#include "cli/CliOptions.h"
#include "cli/SelfTest.h"

#include <functional>
#include <string_view>
#include <vector>

// What the report and the message on a stop say the outputs were put back to.
inline constexpr const char* restoredText =
    "Outputs back as the panel starts them: output 1 and output 2 at 0 V, P0 = 255.";

// The report as the test goes: the heading at once, each line as soon as it is judged, and an
// end that says whether a signal stopped it. Each part goes out with its own write, so a
// stopped test has shown every line it judged.
class StreamedReport {
public:
    // Where each part goes (an OutputFile's Write, or the server's log); false when it failed.
    using Write = std::function<bool(std::string_view)>;

    StreamedReport(const SelfTestOptions& options, Write write);

    // Each false when the write failed.
    bool Heading(const std::vector<OutputStep>& steps);
    bool Lines(const std::vector<CheckedLine>& lines);
    // stopSignal: the signal that stopped the test before every line was judged, or 0.
    bool End(int stopSignal);

    bool AllPassed() const { return m_failed == 0; }
    int FailedLines() const { return m_failed; }

private:
    const SelfTestOptions& m_options;
    Write m_write;
    bool m_json;
    int m_lines = 0;
    int m_failed = 0;
};
