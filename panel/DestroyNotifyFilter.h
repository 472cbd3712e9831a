// Closes a window of the program whose X window another client destroyed.
#pragma once

#include <QAbstractNativeEventFilter>

// `xdotool windowclose`, or any client's XDestroyWindow, takes the window off the screen without
// a word to Qt, which goes on as if it were still there: a main window gone that way would leave
// the program running, invisible, with the card open. The filter closes the widget as its close
// button would, so the program ends the usual way when it was the last window. Install it on
// the application; it only reacts to the xcb platform's events.
class DestroyNotifyFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};
