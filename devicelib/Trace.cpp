// Formats trace lines and appends them to the trace file, one write per line.
#include "devicelib/Trace.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zentavo::sim {

namespace {

// Without a format or precision, std::to_chars writes the shortest text that reads back to the
// same value of type Number, so the type passed in decides the digits. The buffer has room for the
// shortest form of a float or double.
template <typename Number> std::string shortestText(Number value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

} // namespace

std::string traceNumber(double value) {
    return shortestText(value);
}
// Kept apart from the double overload: 0.1f widened to double would come out as
// 0.10000000149011612.
std::string traceNumber(float value) {
    return shortestText(value);
}
std::string traceNumber(int value) {
    return std::to_string(value);
}
// std::to_string takes the byte as an int, so 200 gives "200" and not a single character.
std::string traceNumber(unsigned char value) {
    return std::to_string(value);
}

std::string traceChannelCode(unsigned char code) {
    constexpr char hexDigits[] = "0123456789ABCDEF";
    // The high nibble picks the first digit and the low one the second: 0x3A gives indexes 3 and
    // 10, so "0x3A".
    return {'0', 'x', hexDigits[code >> 4], hexDigits[code & 0x0F]};
}

std::string traceLine(std::int64_t milliseconds, std::string_view call,
                      std::initializer_list<std::string> arguments,
                      const std::optional<std::string>& result) {
    std::string line = std::to_string(milliseconds);
    line += ' ';
    line += call;
    for (const auto& argument : arguments) {
        line += ' ';
        line += argument;
    }
    if (result) {
        line += " = ";
        line += *result;
    }
    return line;
}

// O_APPEND puts each write at the file's current end, so the lines of an earlier run are kept.
TraceFile::TraceFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0) {
        std::fprintf(stderr, "%s: cannot open trace file: %s\n", path.c_str(),
                     std::strerror(errno));
    }
}

TraceFile::~TraceFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TraceFile::write(const std::string& line) const {
    if (fd_ < 0) {
        return;
    }
    const std::string text = line + '\n';
    std::size_t written = 0;
    // A write may take only part of the text, so the loop goes on from the first byte not yet
    // written.
    while (written < text.size()) {
        const ssize_t count = ::write(fd_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A full disk must not stop the simulated card; the trace just ends there.
        if (count <= 0) {
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace zentavo::sim
