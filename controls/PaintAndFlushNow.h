// Paints one widget into its window's backing store at once and puts its pixels on screen.
#pragma once

#include <QPoint>

#include <functional>

class QPaintDevice;
class QRegion;
class QWidget;

// Paints `widget` alone, now, outside Qt's painting pass, and flushes what it painted: the
// widget's new pixels are on screen before this returns, or, while a FlushesTogether exists,
// when the last one ends. `paint` draws the widget onto `device` (the window's backing store),
// where the widget's top-left is at `offset`, within `visible` (widget coordinates: the
// parts that no opaque widget above it covers). Returns false, having painted nothing, where
// Qt must paint instead (the caller then calls repaint()): a window not on screen, one whose
// backing store waits for a resize, one composed by OpenGL, a hidden widget or one with
// updates disabled.
bool PaintAndFlushNow(
    QWidget& widget,
    const std::function<void(QPaintDevice& device, const QRegion& visible, QPoint offset)>& paint);

// While one exists, widgets painted by PaintAndFlushNow still paint at once but reach the screen
// together when the last one ends, in one flush. The window's polling tick sets a row's two
// bars one right after the other: they reach the screen in one step, with one request to the
// X server instead of two. Used on the user-interface thread only.
class FlushesTogether {
public:
    FlushesTogether();
    ~FlushesTogether();
    FlushesTogether(const FlushesTogether&) = delete;
    FlushesTogether& operator=(const FlushesTogether&) = delete;
};
