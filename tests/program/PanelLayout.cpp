// The controls' places from the form file, and the search for the first row's gauge frame.
#include "PanelLayout.h"

#include "FormDesign.h"

namespace panellayout {

namespace {

bool IsBlack(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

} // namespace

QRect Control(const QString& name) {
    return formdesign::Find(name).rect;
}

QRect TrackBar1() {
    return Control(QStringLiteral("TrackBar1"));
}
QRect Single() {
    return Control(QStringLiteral("Single"));
}
QPoint CheckListBox1() {
    return Control(QStringLiteral("CheckListBox1")).topLeft();
}
QPoint CheckListBox2() {
    return Control(QStringLiteral("CheckListBox2")).topLeft();
}

QRect BoxTypItem(int item) {
    return Control(QStringLiteral("SelectBoxTypItem%1").arg(item));
}

QRect NegativeGauge(int row) {
    return Control(QStringLiteral("Gauge%1").arg(2 * row - 1));
}
QRect PositiveGauge(int row) {
    return Control(QStringLiteral("Gauge%1").arg(2 * row));
}

QPoint FindCentralOrigin(const QImage& window) {
    // The two gauges of a row share one column, so their top edges make one black line.
    const int frameWidth = PositiveGauge(1).right() - NegativeGauge(1).left() + 1;
    for (int y = 0; y < window.height(); ++y) {
        int run = 0;
        for (int x = 0; x < window.width(); ++x) {
            run = IsBlack(window, x, y) ? run + 1 : 0;
            if (run == frameWidth && (x + 1 == window.width() || !IsBlack(window, x + 1, y)))
                return QPoint(x + 1 - frameWidth, y) - NegativeGauge(1).topLeft();
        }
    }
    return QPoint(-1, -1);
}

} // namespace panellayout
