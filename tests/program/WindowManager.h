// Openbox on the test's X display, as a desktop user has some window manager.
#pragma once

#include "XDisplay.h"

#include <QProcess>
#include <QString>

class WindowManager {
public:
    WindowManager() = default;
    // A window manager still running is ended: a failed test leaves nothing behind.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Until it manages the screen: a window manager announces itself on the root window.
    bool Start();

    // Whether the window sits in a frame of the window manager's: the frame extents it set on
    // the window say how wide its title bar and borders are.
    bool Framed(WindowId window);

    // What it said, and the last frame extents read: what a failed check should say.
    QString Output();

private:
    QProcess m_process;
    QString m_extents;
};
