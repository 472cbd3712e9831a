// Reading a file of "key = value" lines: comments, blank lines and "FILE:LINE: reason" messages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

// Why a setting was not applied; empty when it was.
using ConfigProblem = std::optional<std::string>;

// Applies one setting; key and value are trimmed and never empty.
using ApplySetting = std::function<ConfigProblem(std::string_view key, std::string_view value)>;

// Receives each message, "FILE:LINE: reason" or "FILE: reason", as soon as it is known.
using ReportConfigMessage = std::function<void(const std::string& message)>;

// The value of an environment variable that names a file; set but empty counts as not set,
// as a shell's `VAR= program` suggests.
const char* ConfigPathFromEnvironment(const char* variable);

// Hands each "key = value" line to apply, in order. `#` starts a comment, also after a
// setting; blank lines are skipped; a line that can't be read, or that apply refuses, is
// reported with its file name and line number and changes nothing.
void ParseKeyValueText(std::string_view text, std::string_view fileName, const ApplySetting& apply,
                       const ReportConfigMessage& report);

// As ParseKeyValueText, on the file's contents. A file that can't be read is one message,
// "FILE: cannot read: reason", and nothing is applied; false then.
bool ReadKeyValueFile(const std::string& path, const ApplySetting& apply,
                      const ReportConfigMessage& report);

} // namespace zentavo
