// Closes the card before Qt's Wayland platform ends the process over a broken connection.
#pragma once

// When the compositor goes away, Qt's Wayland platform says "The Wayland connection broke"
// and ends the process with _exit(), past every exit handler, the card's close among them. This
// watches what Qt says: a message while the connection has failed closes the card and ends the
// process as Qt would, with status 1. The card is only ever called from the main thread, and Qt
// may say it from its Wayland event thread; the main thread then closes the card and ends the
// process at its next event, its polling tick cut short at the next reading. Messages while the
// connection is sound change nothing. On any other platform it does nothing.
// Make one after the application object and before the window; it stops watching when
// destroyed, which must come before the application's end.
class WaylandBreakWatch {
public:
    WaylandBreakWatch();
    ~WaylandBreakWatch();
    WaylandBreakWatch(const WaylandBreakWatch&) = delete;
    WaylandBreakWatch& operator=(const WaylandBreakWatch&) = delete;
};
