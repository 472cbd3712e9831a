// Writes each part of the self-test's report with its own write, as soon as it is known.
#include "cli/selftest/SelfTestReport.h"

#include <utility>

SelfTestReport::SelfTestReport(Write write) : m_write(std::move(write)) {}

bool SelfTestReport::Heading(const std::vector<OutputStep>& steps) {
    return m_write(HeadingText(steps));
}

bool SelfTestReport::Lines(const std::vector<CheckedLine>& lines) {
    for (const auto& line : lines) {
        if (!m_write(LineText(line))) {
            return false;
        }
        ++m_lines;
        m_failed += line.passed ? 0 : 1;
    }
    return true;
}

bool SelfTestReport::End(int stopSignal) {
    return m_write(EndText(stopSignal));
}
