// Bar gauge arithmetic, its off-screen picture and the widget that shows it.
#include "controls/Gauge.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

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

QImage RenderGauge(QSize size, int percent, const QColor& background, const QColor& fill) {
    QImage image(size, QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    image.fill(Qt::black);
    const QRect inside = QRect(QPoint(0, 0), size).adjusted(1, 1, -1, -1);
    if (inside.isEmpty()) {
        return image;
    }
    QPainter painter(&image);
    painter.fillRect(inside, background);
    const int fillWidth = GaugeFillWidth(inside.width(), percent);
    if (fillWidth > 0) {
        painter.fillRect(QRect(inside.left(), inside.top(), fillWidth, inside.height()), fill);
    }
    return image;
}

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    // Every pixel comes from the picture, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Gauge::setMinimum(int minimum) {
    setRange(minimum, std::max(minimum, m_maximum));
}

void Gauge::setMaximum(int maximum) {
    setRange(std::min(m_minimum, maximum), maximum);
}

void Gauge::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    updatePercent();
}

void Gauge::setValue(int value) {
    const int clamped = std::clamp(value, m_minimum, m_maximum);
    if (clamped == m_value) {
        return;
    }
    m_value = clamped;
    updatePercent();
}

void Gauge::setBackgroundColor(const QColor& color) {
    if (color == m_backgroundColor) {
        return;
    }
    m_backgroundColor = color;
    m_image = QImage();
    repaint();
}

void Gauge::setFillColor(const QColor& color) {
    if (color == m_fillColor) {
        return;
    }
    m_fillColor = color;
    m_image = QImage();
    repaint();
}

void Gauge::updatePercent() {
    const int percent = GaugePercent(m_value, m_minimum, m_maximum);
    if (percent == m_percent) {
        return;
    }
    m_percent = percent;
    m_image = QImage();
    // At once, not at the next event loop pass: a polling tick shows its bars as it reads them.
    repaint();
}

void Gauge::paintEvent(QPaintEvent*) {
    if (m_image.size() != size()) {
        m_image = RenderGauge(size(), m_percent, m_backgroundColor, m_fillColor);
    }
    QPainter(this).drawImage(0, 0, m_image);
}
