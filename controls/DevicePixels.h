// Painting on whole device pixels under a fractional device-pixel ratio.
#pragma once

#include <QPainter>
#include <QRect>

// Under a ratio such as 1.25 a widget's edges fall between device pixels, while Qt clips its
// painting to whole pixels, rounding each edge. A one-pixel line drawn at the widget's logical
// edge then lands on either side of that rounding, and is lost when it falls outside. For the
// guard's life the painter draws in device pixels, and Rect() is the logical rectangle's pixels
// rounded as the clip rounds them, so lines drawn along its edges are always inside.
class DevicePixels {
public:
    DevicePixels(QPainter* painter, const QRect& logical);
    ~DevicePixels();
    DevicePixels(const DevicePixels&) = delete;
    DevicePixels& operator=(const DevicePixels&) = delete;

    QRect Rect() const { return m_rect; }
    // Device pixels of a line one logical pixel wide, at least 1.
    int LineWidth() const { return m_lineWidth; }

private:
    QPainter* m_painter;
    QRect m_rect;
    int m_lineWidth;
};

// A frame `width` pixels wide along the edges of `rect`: top and left in one colour, bottom and
// right in the other (a raised or a sunken bevel).
void FillBevel(QPainter* painter, const QRect& rect, const QColor& topLeft,
               const QColor& bottomRight, int width);
