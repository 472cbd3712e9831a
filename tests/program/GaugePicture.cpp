// A gauge is a black frame around columns of one colour each: the fill from the left, then
// the background.
#include "GaugePicture.h"

#include "PanelLayout.h"

#include <QRect>

#include <algorithm>

using namespace panellayout;

namespace {

const QRgb blue = qRgb(0, 0, 255);
const QRgb aqua = qRgb(0, 255, 255);
const QRgb black = qRgb(0, 0, 0);

// A gauge's filled pixels for an inside of `inside` pixels (137 in the design): whole percent of
// the range, then min(trunc((inside + 1) * P / 100), inside + 1) - 1.
int ExpectedFill(int inside, int tenths, int minimum, int maximum) {
    const int percent =
        (std::clamp(tenths, minimum, maximum) - minimum) * 100 / (maximum - minimum);
    return std::max(std::min((inside + 1) * percent / 100, inside + 1) - 1, 0);
}

// How many columns of the gauge's inside, from the left, are in `fill`; the rest must be in
// `background` and the frame black. The text says what is wrong otherwise.
struct Measurement {
    int fill = -1;
    QString fault;
};

Measurement MeasureGauge(const QImage& image, QRect gauge, QRgb background, QRgb fill) {
    for (int x = gauge.left(); x <= gauge.right(); ++x) {
        if (image.pixel(x, gauge.top()) != black || image.pixel(x, gauge.bottom()) != black)
            return {-1, QStringLiteral("frame not black at x %1").arg(x)};
    }
    for (int y = gauge.top(); y <= gauge.bottom(); ++y) {
        if (image.pixel(gauge.left(), y) != black || image.pixel(gauge.right(), y) != black)
            return {-1, QStringLiteral("frame not black at y %1").arg(y)};
    }
    const QRect inside = gauge.adjusted(1, 1, -1, -1);
    Measurement measured{0, QString()};
    bool inBackground = false;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        const QRgb colour = image.pixel(x, inside.top());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (image.pixel(x, y) != colour)
                return {-1, QStringLiteral("column %1 is not of one colour").arg(x)};
        }
        if (colour == fill && !inBackground) {
            ++measured.fill;
        } else if (colour == background) {
            inBackground = true;
        } else {
            return {-1, QStringLiteral("column %1 has colour %2").arg(x).arg(colour, 6, 16)};
        }
    }
    return measured;
}

} // namespace

QStringList RowBarFaults(const QImage& window, QPoint centralOrigin, int row, int tenths) {
    // The left gauge runs from -100 to 0, blue with aqua filling from its left; the right one
    // from 0 to 100, aqua with blue filling from the centre.
    struct Side {
        const char* name;
        QRect gauge;
        QRgb background;
        QRgb fill;
        int minimum;
        int maximum;
    };
    const Side sides[] = {
        {"left gauge, aqua", NegativeGauge(row), blue, aqua, -100, 0},
        {"right gauge, blue", PositiveGauge(row), aqua, blue, 0, 100},
    };
    QStringList faults;
    for (const Side& side : sides) {
        const Measurement measured =
            MeasureGauge(window, side.gauge.translated(centralOrigin), side.background, side.fill);
        const int expected =
            ExpectedFill(side.gauge.width() - 2, tenths, side.minimum, side.maximum);
        if (measured.fault.isEmpty() && measured.fill == expected)
            continue;
        faults << QStringLiteral("row %1 (%2 tenths), %3 %4, expected %5 %6")
                      .arg(row)
                      .arg(tenths)
                      .arg(QLatin1String(side.name))
                      .arg(measured.fill)
                      .arg(expected)
                      .arg(measured.fault);
    }
    return faults;
}
