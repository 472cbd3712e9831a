// The one-holder lock every card library takes on its card, and who holds it when it is taken.
#pragma once

#include <string>

namespace zentavo {

// Takes the exclusive advisory lock (flock) on the open file fd without waiting; the kernel
// drops it when the file is closed, also when the program dies. 0, or flock's errno:
// EWOULDBLOCK while another program holds it.
int TakeCardLock(int fd);

// The process /proc/locks names as holding a flock on the file of fd; -1 where it can't be
// found.
int CardLockHolderProcess(int fd);
// A process as a card's messages name it, "process 1234 (ZentavoTest)"; empty for a process id
// of 0 or less.
std::string CardProcessName(int process);
// CardProcessName of CardLockHolderProcess.
std::string CardLockHolder(int fd);

// What a card library says when another program holds the card: "CARD: in use by HOLDER, which
// holds its lock: ...", the same words on every card.
std::string CardInUseMessage(const std::string& card, const std::string& holder);

} // namespace zentavo
