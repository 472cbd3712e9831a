// Painting one widget into the window's backing store outside Qt's painting pass, and its flush.
#include "controls/PaintAndFlushNow.h"

#include <QBackingStore>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cmath>

// Why not QWidget::repaint(): it has the window paint everything marked for painting so far
// (a polling tick's new labels and list marks too), and before that recomputes which widgets
// cover which, since a label that changed its size may uncover others. Here the one widget is
// painted into the window's backing store and its pixels are put on screen, as Qt's own
// painting does for each widget it paints.

namespace {

// What widgets flushed together have painted and not yet put on screen, in window coordinates.
struct PendingFlush {
    int groups = 0;
    QPointer<QWidget> window;
    QRegion region;
};

PendingFlush& Pending() {
    static PendingFlush pending;
    return pending;
}

void FlushPending() {
    PendingFlush& pending = Pending();
    QWidget* const window = pending.window;
    QBackingStore* const store = window != nullptr ? window->backingStore() : nullptr;
    QWindow* const handle = window != nullptr ? window->windowHandle() : nullptr;
    if (store != nullptr && handle != nullptr && handle->isExposed() && !pending.region.isEmpty()) {
        store->flush(pending.region, handle);
    }
    pending.window = nullptr;
    pending.region = QRegion();
}

// Now, or when the widgets flushed together are all painted.
void Flush(QWidget* window, QBackingStore* store, QWindow* handle, const QRect& rect) {
    PendingFlush& pending = Pending();
    if (pending.groups == 0) {
        store->flush(rect, handle);
        return;
    }
    if (pending.window != window) {
        FlushPending();
        pending.window = window;
    }
    pending.region += rect;
}

} // namespace

FlushesTogether::FlushesTogether() {
    ++Pending().groups;
}

FlushesTogether::~FlushesTogether() {
    if (--Pending().groups == 0) {
        FlushPending();
    }
}

bool PaintAndFlushNow(
    QWidget& widget,
    const std::function<void(QPaintDevice& device, const QRegion& visible, QPoint offset)>& paint) {
    QWidget* const top = widget.window();
    QBackingStore* const store = top->backingStore();
    QWindow* const handle = top->windowHandle();
    // Anything else is Qt's to handle: a window not on screen, one whose backing store waits
    // for a resize (Qt then paints all of it anew), or one composed by OpenGL.
    if (store == nullptr || handle == nullptr || !handle->isExposed() || !widget.isVisible() ||
        !widget.updatesEnabled() || handle->surfaceType() != QSurface::RasterSurface ||
        store->size() != top->size()) {
        return false;
    }
    // Without the parts that opaque widgets above this one cover.
    const QRegion visible = widget.visibleRegion();
    if (visible.isEmpty()) {
        return true;
    }
    const QPoint offset = widget.mapTo(top, QPoint(0, 0));
    const QRegion inWindow = visible.translated(offset);
    store->beginPaint(inWindow);
    paint(*store->paintDevice(), visible, offset);
    store->endPaint();
    // At a fractional device-pixel ratio the flush may round the edges otherwise than the
    // painting did: one pixel more all round, whose pixels are on screen already. Not at a whole
    // ratio: on X, painting where a flush not yet taken in by the server went first waits for
    // the server, and the next gauge of a row begins at this one's right edge.
    const qreal ratio = handle->devicePixelRatio();
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    Flush(top, store, handle,
          inWindow.boundingRect().adjusted(-margin, -margin, margin, margin) & top->rect());
    return true;
}
