// The command-line program's side of the ending signals: waits that an ending signal cuts short.
#pragma once

#include "common/PlantedFiles.h"

#include <chrono>
#include <string>

// zentavo-cli catches the ending signals (support/EndingSignals.h) with waiting calls failing
// with EINTR instead of going on, so an open of a FIFO or a write that waits for a slow reader
// returns at once; these waits return at once too.

// Waits until the deadline; returns early, false, when an ending signal comes, also one that
// came just before the wait began.
bool SleepUntil(std::chrono::steady_clock::time_point deadline);

// Waits until the descriptor takes a write (a non-blocking pipe whose reader is slow) or fails;
// returns false at once when an ending signal comes, also one that came just before the wait
// began.
bool WaitUntilWritable(int fd);

// OpenRefusingPlanted, for a path whose open may wait (a FIFO, until its reader comes): returns
// {-1, EINTR} at once when an ending signal comes, also one that came just before the open began.
zentavo::OpenedPath OpenUnlessEnding(const std::string& path, int flags, mode_t mode);
