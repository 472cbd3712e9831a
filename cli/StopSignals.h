// Ending the command-line program by a signal: noted, so the card is closed before it ends.
#pragma once

#include <chrono>

// Every signal whose default ends a program only notes that it came (support/EndingSignals.h,
// as in the panel), one ignored at start stays ignored. Waiting calls fail with EINTR instead
// of going on, so an open of a FIFO or a write that waits for a slow reader returns at once.
void CatchStopSignals();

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

// "SIGINT", "SIGTERM", "SIGUSR1", "SIGRTMIN+3", ...
const char* SignalName(int signalNumber);
