// The call trace: one line per library call, appended to the file named by ZENTAVO_SIM_TRACE.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::sim {

// The shortest text that reads back to the same value ("2.5", "0.1", "nan", "-inf"); a float
// is written as the float it is, so putDAVolt's 0.1f shows as "0.1".
std::string traceNumber(double value);
std::string traceNumber(float value);
std::string traceNumber(int value);
std::string traceNumber(unsigned char value);

// Two upper-case hex digits, so the two pin nibbles can be read off: "0xF0".
std::string traceChannelCode(unsigned char code);

// "MILLISECONDS NAME ARGS... [= RESULT]"
std::string traceLine(std::int64_t milliseconds, std::string_view call,
                      std::initializer_list<std::string> arguments,
                      const std::optional<std::string>& result = std::nullopt);

// Each line goes out in one write as soon as it is made, so a program that is killed leaves
// a trace of every call it completed. A file that can't be opened is reported on standard
// error once and then nothing is written.
class TraceFile {
public:
    explicit TraceFile(const std::string& path);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void write(const std::string& line) const;

private:
    int fd_ = -1;
};

} // namespace zentavo::sim
