// Input row geometry and the search for the first row's gauge frame.
#include "PanelLayout.h"

namespace PanelLayout {

namespace {

constexpr std::array<int, 12> GaugeTops = {39, 69, 98, 128, 158, 187, 217, 246, 276, 305, 335, 364};

int GaugeHeight(int row) {
    return row == 5 ? 20 : 21;
}

QRect Gauge(int row, int left) {
    return QRect(Panel2 + QPoint(left, GaugeTops.at(static_cast<std::size_t>(row - 1))),
                 QSize(GaugeWidth, GaugeHeight(row)));
}

bool IsBlack(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(0, 0, 0);
}

} // namespace

QRect NegativeGauge(int row) {
    return Gauge(row, 69);
}
QRect PositiveGauge(int row) {
    return Gauge(row, 207);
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

} // namespace PanelLayout
