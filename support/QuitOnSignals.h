// Turns SIGINT, SIGTERM and SIGHUP into a request to leave the event loop.
#pragma once

// The program then ends the normal way, closing the device, instead of dying with the device
// left initialised. Call once, after the application object exists.
void QuitEventLoopOnSignals();

// Whether one of those signals has come since QuitEventLoopOnSignals(). Safe to ask at any
// time; a long handler asks it to end early, before the event loop can act on the signal.
bool QuitSignalPending();
