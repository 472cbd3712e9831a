// The self-test's report as the test goes, each part through one write callback.
#pragma once

#include "cli/selftest/CheckedLine.h"
#include "cli/selftest/SelfTestSteps.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The heading at once, each line as soon as it is judged, and an end that says whether a signal
// stopped it. Each part goes out with its own write, so a stopped test has shown every line it
// judged. What the parts say is each format's own (SelfTestTableReport for people,
// SelfTestJsonReport for test rigs); the writing and the count of lines are the same for both.
class SelfTestReport {
public:
    // Where each part goes (an OutputFile's Write, or the server's log); false when it failed.
    using Write = std::function<bool(std::string_view)>;

    virtual ~SelfTestReport() = default;

    // Each false when the write failed.
    bool Heading(const std::vector<OutputStep>& steps);
    bool Lines(const std::vector<CheckedLine>& lines);
    // stopSignal: the signal that stopped the test before every line was judged, or 0.
    bool End(int stopSignal);

    bool AllPassed() const { return m_failed == 0; }
    int FailedLines() const { return m_failed; }
    // The lines written so far.
    int WrittenLines() const { return m_lines; }

protected:
    explicit SelfTestReport(Write write);

private:
    virtual std::string HeadingText(const std::vector<OutputStep>& steps) const = 0;
    // Before the line is counted: WrittenLines() and FailedLines() are those before it.
    virtual std::string LineText(const CheckedLine& line) const = 0;
    virtual std::string EndText(int stopSignal) const = 0;

    Write m_write;
    int m_lines = 0;
    int m_failed = 0;
};
