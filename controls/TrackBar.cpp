// The track bar's scroll notifications.
#include "controls/TrackBar.h"

#include "controls/DevicePixels.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <vector>

namespace {

bool IsSliderKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // actionTriggered comes for every step, also when the position cannot move any further;
    // the new position is already set then, the value not yet.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderNoAction)
            return;
        setValue(sliderPosition());
        Q_EMIT Change();
    });
}

void TrackBar::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    if (IsSliderKey(event->key()) && !event->isAutoRepeat())
        Q_EMIT Change();
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT Change();
}

void TrackBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Some styles fill the groove from its start up to the handle, which reads as a level; a
    // track bar's groove is plain. Drawn as for the handle at the start, where nothing is filled.
    QStyleOptionSlider groove(option);
    groove.subControls = QStyle::SC_SliderGroove;
    groove.sliderPosition = groove.upsideDown ? groove.maximum : groove.minimum;
    groove.sliderValue = groove.sliderPosition;
    style()->drawComplexControl(QStyle::CC_Slider, &groove, &painter, this);
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (tickPosition() == NoTicks)
        return;
    PaintTickMarks(painter, option);
}

// Where and how long the style puts the marks, but each one the same whole number of device
// pixels wide: a style draws a line one logical pixel wide, which under a ratio such as 1.25
// covers one device pixel or two, depending on where it falls. Drawn in the colour that Fusion
// (Qt's style where the desktop names none) gives its frame lines and marks, the same whether
// or not the track bar has the keyboard focus: the marks are a scale, the same on every track
// bar.
void TrackBar::PaintTickMarks(QPainter& painter, const QStyleOptionSlider& option) const {
    const int handleLength = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
    const int markReach = style()->pixelMetric(QStyle::PM_SliderTickmarkOffset, &option, this);
    int interval = tickInterval() > 0 ? tickInterval() : pageStep();
    interval = std::max(1, interval);
    const bool horizontal = orientation() == Qt::Horizontal;
    const int span = (horizontal ? width() : height()) - handleLength;
    const int last = horizontal ? height() - 1 : width() - 1;
    const QColor colour = palette().color(QPalette::Window).darker(140);

    const QTransform toDevice = painter.deviceTransform();
    const DevicePixels pixels(&painter, rect());
    const int thickness = pixels.LineWidth();
    // A mark every interval from the minimum, and one at the maximum.
    std::vector<int> values;
    for (qint64 value = minimum(); value < maximum(); value += interval)
        values.push_back(static_cast<int>(value));
    values.push_back(maximum());
    for (const int value : values) {
        const int at =
            QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown) +
            handleLength / 2;
        // The end marks one pixel longer, as the style draws them.
        const int end = value == minimum() || value == maximum() ? 1 : 2;
        std::vector<QRect> marks;
        if (tickPosition() & TicksAbove)
            marks.emplace_back(at, end, 1, markReach - end + 1);
        if (tickPosition() & TicksBelow)
            marks.emplace_back(at, last - markReach, 1, markReach - end + 1);
        for (QRect mark : marks) {
            // Laid out as across a horizontal track bar; a vertical one has them turned.
            if (!horizontal)
                mark = QRect(mark.y(), mark.x(), mark.height(), mark.width());
            // The mark's length rounded as the clip rounds edges; its width centred on the
            // logical pixel's middle.
            const QRectF exact = toDevice.mapRect(QRectF(mark));
            const QPointF middle = exact.center();
            QRect device(QPoint(qRound(exact.left()), qRound(exact.top())),
                         QPoint(qRound(exact.right()) - 1, qRound(exact.bottom()) - 1));
            if (horizontal) {
                device.moveLeft(qRound(middle.x() - thickness / 2.0));
                device.setWidth(thickness);
            } else {
                device.moveTop(qRound(middle.y() - thickness / 2.0));
                device.setHeight(thickness);
            }
            painter.fillRect(device, colour);
        }
    }
}
