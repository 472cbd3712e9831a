// Bar gauge arithmetic, its off-screen picture and the widget that shows it.
#include "controls/Gauge.h"

#include "controls/DevicePixels.h"
#include "controls/PaintAndFlushNow.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstring>

int GaugePercent(int value, int minimum, int maximum) {
    if (maximum <= minimum) {
        return 0;
    }
    // 64 bits: the span of two extreme ints times 100 overflows an int.
    const long long span = static_cast<long long>(maximum) - minimum;
    const long long offset = static_cast<long long>(std::clamp(value, minimum, maximum)) - minimum;
    return static_cast<int>(offset * 100 / span);
}

int GaugeFillWidth(int insideWidth, int percent) {
    const long long limit = static_cast<long long>(insideWidth) + 1;
    const long long width = std::min(limit * percent / 100, limit) - 1;
    return static_cast<int>(std::max(width, 0LL));
}

void DrawGauge(QImage& image, QSize size, int percent, const QColor& background,
               const QColor& fill) {
    if (image.size() != size || image.format() != QImage::Format_RGB32) {
        image = QImage(size, QImage::Format_RGB32);
    }
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0) {
        return;
    }
    // Pixels written directly, one row of each kind, the others copied: cheaper than a
    // painter, and every pixel is exact.
    const QRgb black = qRgb(0, 0, 0);
    const int insideWidth = std::max(width - 2, 0);
    // Rows found by stride from the first: QImage::scanLine() checks for sharing on every call.
    uchar* const pixels = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto row = [pixels, stride](int y) {
        return reinterpret_cast<QRgb*>(pixels + y * stride);
    };
    QRgb* const frameRow = row(0);
    std::fill(frameRow, frameRow + width, black);
    if (height <= 2 || insideWidth == 0) {
        for (int y = 1; y < height; ++y) {
            std::copy(frameRow, frameRow + width, row(y));
        }
        return;
    }
    const int filled = GaugeFillWidth(insideWidth, percent);
    QRgb* const insideRow = row(1);
    insideRow[0] = black;
    std::fill(insideRow + 1, insideRow + 1 + filled, fill.rgb());
    std::fill(insideRow + 1 + filled, insideRow + width - 1, background.rgb());
    insideRow[width - 1] = black;
    for (int y = 2; y < height - 1; ++y) {
        std::copy(insideRow, insideRow + width, row(y));
    }
    std::copy(frameRow, frameRow + width, row(height - 1));
}

QImage RenderGauge(QSize size, int percent, const QColor& background, const QColor& fill) {
    QImage image;
    DrawGauge(image, size, percent, background, fill);
    return image;
}

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    // Every pixel comes from the picture, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::SetMinimum(int minimum) {
    SetRange(minimum, std::max(minimum, m_maximum));
}

void Gauge::SetMaximum(int maximum) {
    SetRange(std::min(m_minimum, maximum), maximum);
}

void Gauge::SetRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    UpdatePercent();
}

void Gauge::SetValue(int value) {
    const int clamped = std::clamp(value, m_minimum, m_maximum);
    if (clamped == m_value) {
        return;
    }
    m_value = clamped;
    UpdatePercent();
}

void Gauge::SetBackgroundColor(const QColor& color) {
    if (color == m_backgroundColor) {
        return;
    }
    m_backgroundColor = color;
    m_imageStale = true;
    ShowNow();
}

void Gauge::SetFillColor(const QColor& color) {
    if (color == m_fillColor) {
        return;
    }
    m_fillColor = color;
    m_imageStale = true;
    ShowNow();
}

void Gauge::UpdatePercent() {
    const int percent = GaugePercent(m_value, m_minimum, m_maximum);
    if (percent == m_percent) {
        return;
    }
    m_percent = percent;
    m_imageStale = true;
    ShowNow();
}

void Gauge::ShowNow() {
    // At once, not at the next event loop pass: a polling tick shows its bars as it reads them.
    const bool painted = PaintAndFlushNow(
        *this, [this](QPaintDevice& device, const QRegion& visible, QPoint offset) {
            if (!CopyInto(device, visible, offset)) {
                QPainter painter(&device);
                painter.translate(offset);
                painter.setClipRegion(visible);
                Draw(painter);
            }
        });
    if (!painted) {
        repaint();
    }
}

bool Gauge::CopyInto(QPaintDevice& device, const QRegion& visible, QPoint offset) {
    // Where a logical pixel is a device pixel and the window's image holds 32-bit opaque pixels
    // as the picture does, the picture's rows are copied: a painter's set-up, clip and image
    // drawing cost several times more than the copy itself.
    if (device.devType() != QInternal::Image) {
        return false;
    }
    auto& image = static_cast<QImage&>(device);
    const QImage::Format format = image.format();
    if (image.devicePixelRatio() != 1.0 ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)) {
        return false;
    }
    if (m_imageStale || m_image.size() != size()) {
        DrawGauge(m_image, size(), m_percent, m_backgroundColor, m_fillColor);
        m_imageStale = false;
    }
    const QRect bounds = image.rect();
    uchar* const targetPixels = image.bits();
    const qsizetype targetStride = image.bytesPerLine();
    const uchar* const sourcePixels = m_image.constBits();
    const qsizetype sourceStride = m_image.bytesPerLine();
    for (const QRect& part : visible) {
        const QRect target = part.translated(offset) & bounds;
        const QRect source = target.translated(-offset);
        const auto rowBytes = static_cast<std::size_t>(target.width()) * sizeof(QRgb);
        uchar* to = targetPixels + target.top() * targetStride + target.left() * sizeof(QRgb);
        const uchar* from =
            sourcePixels + source.top() * sourceStride + source.left() * sizeof(QRgb);
        for (int row = 0; row < target.height(); ++row) {
            std::memcpy(to, from, rowBytes);
            to += targetStride;
            from += sourceStride;
        }
    }
    return true;
}

void Gauge::Draw(QPainter& painter) {
    // The picture is made in the device pixels this gauge covers, so that its fill arithmetic
    // counts real pixels at any device-pixel ratio instead of being scaled up afterwards.
    const DevicePixels devicePixels(&painter, rect());
    const QRect pixels = devicePixels.Rect();
    if (m_imageStale || m_image.size() != pixels.size()) {
        DrawGauge(m_image, pixels.size(), m_percent, m_backgroundColor, m_fillColor);
        m_imageStale = false;
    }
    painter.drawImage(pixels.topLeft(), m_image);
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter);
}
