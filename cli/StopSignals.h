// Ending the command-line program by a signal: noted, so the card is closed before it ends.
#pragma once

#include <chrono>
#include <csignal>

// SIGINT, SIGTERM, SIGHUP and SIGQUIT only note that they came. Without SA_RESTART, so a
// write that waits for a slow reader returns at once. SIGPIPE and SIGXFSZ are ignored, so a
// reader that went away or a file-size limit makes a write fail (EPIPE, EFBIG) instead of
// killing the program with the card still open.
void CatchStopSignals();

// SIGINT, SIGTERM, SIGHUP and SIGQUIT as a set: held back around a check of the flag and let
// in by the wait that follows (ppoll), so none comes between the two unnoticed.
sigset_t StopSignalSet();

// The stop signal that came, 0 while none has.
int StopSignal();

// Waits until the deadline; returns early, false, when a stop signal comes, also one that
// came just before the wait began.
bool SleepUntil(std::chrono::steady_clock::time_point deadline);

// Waits until the descriptor takes a write (a non-blocking pipe whose reader is slow) or fails;
// returns false at once when a stop signal comes, also one that came just before the wait began.
bool WaitUntilWritable(int fd);

// Ends the program by the signal that stopped it, as shells expect of a program that was
// interrupted (status 128 + N). Only after the card has been closed.
[[noreturn]] void EndBySignal(int signalNumber);

// "SIGINT", "SIGTERM", ...
const char* SignalName(int signalNumber);
