// Reads key = value files line by line and reports the lines that can't be applied.
#include "devicelib/config/KeyValueFile.h"

#include "devicelib/config/ConfigValue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zentavo {

namespace {

// The first '=' separates, so the value may hold more of them: "a = b=c" gives key "a" and value
// "b=c".
ConfigProblem ApplyLine(std::string_view line, const ApplySetting& apply) {
    const auto separator = line.find('=');
    if (separator == std::string_view::npos) {
        return "expected 'key = value'";
    }
    const auto key = TrimBlanks(line.substr(0, separator));
    const auto value = TrimBlanks(line.substr(separator + 1));
    if (key.empty()) {
        return "expected 'key = value'";
    }
    if (value.empty()) {
        return "no value for " + Quoted(key);
    }
    return apply(key, value);
}

} // namespace

const char* ConfigPathFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    // The pointer is into the environment itself, so a later change of the variable may invalidate
    // it.
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void ParseKeyValueText(std::string_view text, std::string_view fileName, const ApplySetting& apply,
                       const ReportConfigMessage& report) {
    int lineNumber = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number matches the line an
        // editor shows.
        ++lineNumber;
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // Steps over the newline too; a last line without one has end == text.size(), and min
        // keeps the step within the text.
        text.remove_prefix(std::min(end + 1, text.size()));

        // The comment goes before the line is split, so a value can't contain '#'. Trimming also
        // removes the '\r' of a CRLF line end.
        line = TrimBlanks(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        // A refused line doesn't stop the loop: the lines after it are still applied.
        if (auto problem = ApplyLine(line, apply)) {
            report(std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + *problem);
        }
    }
}

bool ReadKeyValueFile(const std::string& path, const ApplySetting& apply,
                      const ReportConfigMessage& report) {
    const auto cannotRead = [&](int error) {
        report(path + ": cannot read: " + std::strerror(error));
        return false;
    };
    // The file is closed on every way out, the failed read included.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        return cannotRead(errno);
    }
    std::string text;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart. Checked before
    // parsing, so a file read only in part applies none of its settings.
    if (std::ferror(file.get())) {
        return cannotRead(errno);
    }
    ParseKeyValueText(text, path, apply, report);
    return true;
}

} // namespace zentavo
