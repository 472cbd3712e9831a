// Bar gauge arithmetic, its off-screen picture and the widget that shows it.
#include "controls/Gauge.h"

#include "controls/DevicePixels.h"

#include <QBackingStore>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What gauges shown together have painted and not yet put on screen, in window coordinates.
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

// Now, or when the gauges shown together are all set.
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

GaugesShownTogether::GaugesShownTogether() {
    ++Pending().groups;
}

GaugesShownTogether::~GaugesShownTogether() {
    if (--Pending().groups == 0) {
        FlushPending();
    }
}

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
    // QWidget::repaint() would not do: it has the window paint everything marked for painting
    // so far (the tick's new labels and list marks too), and before that recomputes which
    // widgets cover which, since a label that changed its size may uncover others. This gauge
    // alone is painted into the window's backing store and its pixels are put on screen, as
    // Qt's own painting does for each widget it paints.
    if (!PaintIntoBackingStore()) {
        repaint();
    }
}

bool Gauge::PaintIntoBackingStore() {
    QWidget* const top = window();
    QBackingStore* const store = top->backingStore();
    QWindow* const handle = top->windowHandle();
    // Anything else is Qt's to handle: a window not on screen, one whose backing store waits
    // for a resize (Qt then paints all of it anew), or one composed by OpenGL.
    if (store == nullptr || handle == nullptr || !handle->isExposed() || !isVisible() ||
        !updatesEnabled() || handle->surfaceType() != QSurface::RasterSurface ||
        store->size() != top->size()) {
        return false;
    }
    // Without the parts that opaque widgets above this one cover.
    const QRegion visible = visibleRegion();
    if (visible.isEmpty()) {
        return true;
    }
    const QPoint offset = mapTo(top, QPoint(0, 0));
    const QRegion inWindow = visible.translated(offset);
    store->beginPaint(inWindow);
    if (!CopyInto(*store->paintDevice(), visible, offset)) {
        QPainter painter(store->paintDevice());
        painter.translate(offset);
        painter.setClipRegion(visible);
        Draw(painter);
    }
    store->endPaint();
    // At a fractional device-pixel ratio the flush may round the edges otherwise than the
    // painting did: one pixel more all round, whose pixels are on screen already. Not at a whole
    // ratio: on X, painting where a flush not yet taken in by the server went first waits for
    // the server, and the next gauge of the row begins at this one's right edge.
    const qreal ratio = handle->devicePixelRatio();
    const int margin = ratio == std::floor(ratio) ? 0 : 1;
    Flush(top, store, handle,
          inWindow.boundingRect().adjusted(-margin, -margin, margin, margin) & top->rect());
    return true;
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
