// The ways the widget tests read what a widget or window shows, each as RGB32 device pixels.
#pragma once

#include <QBackingStore>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QWidget>

// The device pixels a widget at `logical` covers in its window: Qt's painting rounds each edge
// of a widget on its own.
inline QRect DeviceRect(const QRect& logical, qreal ratio) {
    const int left = qRound(logical.x() * ratio);
    const int top = qRound(logical.y() * ratio);
    return QRect(left, top, qRound((logical.x() + logical.width()) * ratio) - left,
                 qRound((logical.y() + logical.height()) * ratio) - top);
}

// The widget painted afresh into a picture of its own (QWidget::grab).
inline QImage GrabbedPixels(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The widget painted afresh over `background`, at a device-pixel ratio of 1: a pixel the widget
// leaves unpainted shows that colour.
inline QImage RenderedPixels(QWidget& widget, const QColor& background) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    image.fill(background);
    widget.render(&image);
    return image;
}

// The window's pixels as its backing store holds them now: what the offscreen platform shows.
// Read without letting the event loop run; empty where the store is no image.
inline QImage BackingStorePixels(const QWidget& window) {
    QPaintDevice* const device = window.backingStore()->paintDevice();
    if (device->devType() != QInternal::Image)
        return {};
    QImage pixels = static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
    pixels.setDevicePixelRatio(1);
    return pixels;
}

// What the screen shows of the window: on X, what has reached the X server.
inline QImage ScreenPixels(const QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
