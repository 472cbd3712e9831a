// Finding, clicking, typing into and photographing windows on the X display, with xdotool
// and ImageMagick's import.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

using WindowId = quint32;

// The mapped window whose title is exactly `title`, once there is one; 0 when none came within
// the time, or more than one. The title is matched as a regular expression: plain text only.
WindowId WaitForWindow(const QString& title, int timeoutMs = 10000);
// Until no mapped window has that title any more.
bool WaitForNoWindow(const QString& title, int timeoutMs = 10000);

// Position on the screen and size; an empty rectangle when the window can't be asked.
QRect WindowGeometry(WindowId window);

// A left click at a point given relative to the window's top-left corner.
bool ClickAt(WindowId window, QPoint point);
// Presses and releases the left button at `from` and `to`, with the pointer moved there in
// `steps` steps, as a hand drags a slider's handle.
bool DragFromTo(WindowId window, QPoint from, QPoint to, int steps);
// Gives the window the keyboard focus (there is no window manager to do it), then types each
// key in xdotool's names ("Right", "alt+F4", "Return").
bool PressKeys(WindowId window, const QStringList& keys);

// Destroys the window from outside, as another client may (xdotool windowclose: the X request
// DestroyWindow); no window manager or program is asked.
bool DestroyWindow(WindowId window);

// What the window shows, one image pixel per screen pixel; a null image on failure.
QImage GrabWindow(WindowId window);
