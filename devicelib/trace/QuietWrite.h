// Writes that neither raise a signal nor wait: for the trace and its messages on standard error.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace zentavo {

// write(), but a pipe without a reader gives only EPIPE, and the file size limit only EFBIG:
// neither SIGPIPE nor SIGXFSZ reaches the program. Both are blocked in this thread for the call
// only; a signal this write raised is taken back before they are unblocked, one that was pending
// before stays pending, and the program's handling of either is never changed.
ssize_t WriteWithoutSignals(int fd, const void* data, std::size_t size);

// Writes a message on standard error in one go, raising no signal and never waiting: a pipe or
// terminal that takes nothing now (a reader that stopped, as with `2>&1 | less`) loses it. The
// program's own standard error is left blocking.
void ReportOnStandardError(std::string_view message);

} // namespace zentavo
