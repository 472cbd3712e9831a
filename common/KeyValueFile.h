// Reading a file of "key = value" lines: comments, blank lines and "FILE:LINE: reason" messages.
#pragma once

#include "common/ConfigProblem.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

// Applies one setting; key and value are trimmed and never empty.
using ApplySetting = std::function<ConfigProblem(std::string_view key, std::string_view value)>;

// Receives each message, "FILE:LINE: reason" or "FILE: reason", as soon as it is known.
using ReportConfigMessage = std::function<void(const std::string& message)>;

// The value of an environment variable that names a file (a configuration, the trace); set
// but empty counts as not set, as a shell's `VAR= program` suggests.
const char* ConfigPathFromEnvironment(const char* variable);

// Larger files are refused: a configuration is a few lines, and a device or a runaway file
// named by mistake must not be read into memory.
constexpr std::size_t maxConfigFileBytes = 1024 * 1024;
// After this many line messages, the rest of a file's bad lines are only counted.
constexpr int maxConfigMessages = 20;

// Hands each "key = value" line to apply, in order. `#` starts a comment, also after a
// setting; blank lines and a leading UTF-8 byte order mark are skipped; a line that can't be
// read, or that apply refuses, is reported with its file name and line number and changes
// nothing. After maxConfigMessages such messages one more says how many bad lines followed.
void ParseKeyValueText(std::string_view text, std::string_view fileName, const ApplySetting& apply,
                       const ReportConfigMessage& report);

// As ParseKeyValueText, on the file's contents. Opening never blocks (a FIFO is refused, not
// waited for). A file that can't be read is one message and nothing is applied; false then:
// "FILE: cannot read: reason", "FILE: not a regular file", "FILE: larger than N bytes".
bool ReadKeyValueFile(const std::string& path, const ApplySetting& apply,
                      const ReportConfigMessage& report);

// As ReadKeyValueFile, for a card's settings file: a missing file is no fault unless
// mustExist (a card works on its defaults), but a link to nothing is reported, since someone
// meant that file to be read.
void ReadSettingsFile(const std::string& path, bool mustExist, const ApplySetting& apply,
                      const ReportConfigMessage& report);

} // namespace zentavo
