// A horizontal bar gauge: a framed bar whose filled part shows a value's share of a range.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

// Whole percent of the range that value (clamped to it) covers; 0 for an empty range.
int GaugePercent(int value, int minimum, int maximum);

// Filled pixels from the inside's left edge. The +1/-1 keeps the first percent empty on a
// narrow bar and still fills every pixel at 100 percent.
int GaugeFillWidth(int insideWidth, int percent);

// The whole gauge at device-pixel ratio 1: a one-pixel black frame around the inside.
QImage RenderGauge(QSize size, int percent, const QColor& background, const QColor& fill);

class Gauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)

public:
    explicit Gauge(QWidget* parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int value() const { return m_value; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor fillColor() const { return m_fillColor; }

    // As with QProgressBar, moving one end past the other drags the other end along.
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setRange(int minimum, int maximum);
    // Called for every gauge on every polling tick: a value that keeps the whole percentage
    // returns after a few compares; a new percentage is painted before returning.
    void setValue(int value);
    void setBackgroundColor(const QColor& color);
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updatePercent();

    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    int m_percent = 0;
    QColor m_backgroundColor = Qt::white;
    QColor m_fillColor = Qt::black;
    QImage m_image; // drawn again when cleared or when the widget has been resized
};
