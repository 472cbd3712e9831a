// Reads key = value files line by line and reports the lines that can't be applied.
#include "common/KeyValueFile.h"

#include "common/EscapedText.h"
#include "common/Words.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zentavo {

namespace {

// Closes the file on every way out of the reader.
class FileDescriptor {
public:
    // Takes ownership of fd. The -1 of a failed open is accepted too, so the caller can test Get()
    // afterwards.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // A copy would close the same descriptor twice, and by the second time its number may belong
    // to another open file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Splits at the first '=', so a value may hold more of them: "a = b=c" gives key "a" and value
// "b=c". The problem returned names neither file nor line; ParseKeyValueText adds both.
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
    // Both are views into the text being parsed, which for a file is gone once ReadKeyValueFile
    // returns, so apply must copy what it keeps.
    return apply(key, value);
}

} // namespace

// A variable set to nothing counts as unset. The pointer leads into the environment, so a later
// change of that variable may invalidate it.
const char* ConfigPathFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Settings are applied line by line: a bad line is reported and skipped, while those before and
// after it still take effect. A repeated key reaches apply each time.
void ParseKeyValueText(std::string_view text, std::string_view fileName, const ApplySetting& apply,
                       const ReportConfigMessage& report) {
    // Windows editors start a UTF-8 file with one; it would make the first key unknown.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    int messages = 0;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        // Without a final newline find gives npos, and the minimum makes the rest of the text the
        // last line. For "a=1", end is 3 and the removal below is capped at 3, because removing 4
        // would run past the end.
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));

        // The comment is cut off before the line is split, so no value can contain '#': "name =
        // a#1" sets "a".
        line = TrimBlanks(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        if (auto problem = ApplyLine(line, apply)) {
            // Counting goes on past the limit, so that the closing message can say how many
            // problems were left out.
            if (++messages <= maxConfigMessages) {
                report(EscapedText(fileName) + ":" + std::to_string(lineNumber) + ": " + *problem);
            }
        }
    }
    if (messages > maxConfigMessages) {
        report(EscapedText(fileName) + ": " + std::to_string(messages - maxConfigMessages) +
               " more lines ignored");
    }
}

// True means the file was read, not that every line was applied. Parsing starts only after the
// whole file has been read within the limit, so a refused file changes no setting.
bool ReadKeyValueFile(const std::string& path, const ApplySetting& apply,
                      const ReportConfigMessage& report) {
    const auto refuse = [&](const std::string& reason) {
        report(EscapedText(path) + ": " + reason);
        return false;
    };
    const auto cannotRead = [&](int error) {
        return refuse(std::string("cannot read: ") + std::strerror(error));
    };

    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return cannotRead(errno);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        return cannotRead(errno);
    }
    // Asked of the open descriptor rather than the path, so the answer holds for the very file
    // that is read below.
    if (!S_ISREG(status.st_mode)) {
        return refuse("not a regular file");
    }

    // Read one byte beyond the limit: a regular file may grow, or claim a size of 0 (/proc).
    const std::string tooLarge = "larger than " + std::to_string(maxConfigFileBytes) + " bytes";
    if (static_cast<std::uintmax_t>(status.st_size) > maxConfigFileBytes) {
        return refuse(tooLarge);
    }
    std::string text;
    char buffer[4096];
    // Stops as soon as the limit is passed, so an endlessly growing file costs at most one buffer
    // more than the limit.
    while (text.size() <= maxConfigFileBytes) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return cannotRead(errno);
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    if (text.size() > maxConfigFileBytes) {
        return refuse(tooLarge);
    }
    ParseKeyValueText(text, path, apply, report);
    return true;
}

void ReadSettingsFile(const std::string& path, bool mustExist, const ApplySetting& apply,
                      const ReportConfigMessage& report) {
    struct stat status {};
    // lstat: a link that leads nowhere is a file someone meant to be read.
    const bool found = ::lstat(path.c_str(), &status) == 0;
    // Only a missing file is passed over in silence. Any other lstat failure, such as a directory
    // that may not be searched, goes on to ReadKeyValueFile, which reports it.
    if (!found && errno == ENOENT && !mustExist) {
        return;
    }
    // The order matters: stat overwrites status, so the link test must come first, and errno is
    // meaningful only after stat has failed.
    if (found && S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
        report(EscapedText(path) + ": cannot read: a link to a file that does not exist");
        return;
    }
    // The result can be dropped because every failure has been reported by then.
    ReadKeyValueFile(path, apply, report);
}

} // namespace zentavo
