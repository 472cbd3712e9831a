// Device-pixel rectangles and bevels.
#include "controls/DevicePixels.h"

#include <algorithm>
#include <cmath>

DevicePixels::DevicePixels(QPainter* painter, const QRect& logical) : m_painter(painter) {
    const QTransform device = painter->deviceTransform();
    const QRectF exact = device.mapRect(QRectF(logical));
    // QRect's corners are inclusive, hence the -1: at ratio 1.25, x from 1 to 4 maps to 1.25 to
    // 5.0, which gives pixels 1 to 4.
    m_rect = QRect(QPoint(qRound(exact.left()), qRound(exact.top())),
                   QPoint(qRound(exact.right()) - 1, qRound(exact.bottom()) - 1));
    m_lineWidth = std::max(1, static_cast<int>(std::lround(device.m11())));
    painter->save();
    // What lies between the world transform and the device: the ratio and the widget's offset.
    const QTransform toDevice = painter->worldTransform().inverted() * device;
    // The inverse cancels toDevice, so one painter unit is one device pixel.
    painter->setWorldTransform(toDevice.inverted());
}

DevicePixels::~DevicePixels() {
    // Undoes the constructor's save(), so the painter must outlive this guard.
    m_painter->restore();
}

void FillBevel(QPainter* painter, const QRect& rect, const QColor& topLeft,
               const QColor& bottomRight, int width) {
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), width), topLeft);
    painter->fillRect(QRect(rect.left(), rect.top(), width, rect.height()), topLeft);
    // bottom() is the last row inside: top 0, height 10 and width 2 give rows 8 and 9. Painted
    // last, this colour takes the shared corners.
    painter->fillRect(QRect(rect.left(), rect.bottom() - width + 1, rect.width(), width),
                      bottomRight);
    painter->fillRect(QRect(rect.right() - width + 1, rect.top(), width, rect.height()),
                      bottomRight);
}
