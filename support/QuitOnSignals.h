// Turns SIGINT, SIGTERM and SIGHUP into a request to leave the event loop.
#pragma once

// The program then ends the normal way, closing the device, instead of dying with the device
// left initialised. Call once, after the application object exists.
void QuitEventLoopOnSignals();
