// A horizontal bar gauge: a framed bar whose filled part shows a value's share of a range.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

class QPaintDevice;
class QPainter;
class QRegion;

// Whole percent of the range that value (clamped to it) covers; 0 for an empty range.
int GaugePercent(int value, int minimum, int maximum);

// Filled pixels from the inside's left edge. The +1/-1 keeps the first percent empty on a
// narrow bar and still fills every pixel at 100 percent.
int GaugeFillWidth(int insideWidth, int percent);

// Draws the gauge into `image`, whose pixels are device pixels: a one-pixel black frame
// around the inside, the inside in the background colour, and from its left edge the filled
// part. Reuses the image's memory when it has `size` already (format RGB32).
void DrawGauge(QImage& image, QSize size, int percent, const QColor& background,
               const QColor& fill);

// The whole gauge as a new image of `size` device pixels.
QImage RenderGauge(QSize size, int percent, const QColor& background, const QColor& fill);

class Gauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Minimum READ Minimum WRITE SetMinimum)
    Q_PROPERTY(int Maximum READ Maximum WRITE SetMaximum)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(QColor BackgroundColor READ BackgroundColor WRITE SetBackgroundColor)
    Q_PROPERTY(QColor FillColor READ FillColor WRITE SetFillColor)

public:
    explicit Gauge(QWidget* parent = nullptr);

    int Minimum() const { return m_minimum; }
    int Maximum() const { return m_maximum; }
    int Value() const { return m_value; }
    int Percent() const { return m_percent; }
    QColor BackgroundColor() const { return m_backgroundColor; }
    QColor FillColor() const { return m_fillColor; }

    // As with QProgressBar, moving one end past the other drags the other end along.
    void SetMinimum(int minimum);
    void SetMaximum(int maximum);
    void SetRange(int minimum, int maximum);
    // Called for every gauge on every polling tick: a value that keeps the whole percentage
    // returns after a few compares; a new percentage is on screen before returning.
    void SetValue(int value);
    void SetBackgroundColor(const QColor& color);
    void SetFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdatePercent();
    // Puts the new picture on screen now, painting this gauge alone (PaintAndFlushNow).
    void ShowNow();
    // Copies the picture into the window's image where it can; false where a painter must.
    bool CopyInto(QPaintDevice& device, const QRegion& visible, QPoint offset);
    // The picture, drawn anew only when stale, put where the painter maps the gauge.
    void Draw(QPainter& painter);

    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    int m_percent = 0;
    QColor m_backgroundColor = Qt::white;
    QColor m_fillColor = Qt::black;
    // The picture in device pixels, kept from paint to paint; drawn again into the same
    // memory when stale, and made anew only when the gauge covers other device pixels.
    QImage m_image;
    bool m_imageStale = true;
};
