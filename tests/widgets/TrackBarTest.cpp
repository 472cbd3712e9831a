// The track bar's pixels at any device-pixel ratio: its tick marks and its groove.
#include "controls/TrackBar.h"
#include "WidgetPixels.h"

#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include <array>

namespace {

// Rows of the marks at the bottom of the track bar, in logical pixels.
constexpr int marksHeight = 6;

// A track bar as the panel has it: -100 to 100, a mark every 10 below the groove.
TrackBar* MakeTrackBar(QWidget* parent, const QRect& geometry) {
    auto* bar = new TrackBar(parent);
    bar->setRange(-100, 100);
    bar->setPageStep(2);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(10);
    bar->setGeometry(geometry);
    return bar;
}

// The handle's place in the track bar, as the style puts it.
QRect HandleRect(const TrackBar& bar) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.tickPosition = bar.tickPosition();
    option.tickInterval = bar.tickInterval();
    return bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &bar);
}

// The widths of the runs of pixels in row `y` from `left` to `right` that are not `background`.
QList<int> InkRuns(const QImage& image, int y, int left, int right, QRgb background) {
    QList<int> runs;
    int run = 0;
    for (int x = left; x <= right + 1; ++x) {
        if (x <= right && image.pixel(x, y) != background) {
            ++run;
        } else if (run > 0) {
            runs << run;
            run = 0;
        }
    }
    return runs;
}

QString Joined(const QList<int>& numbers) {
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    return texts.join(u' ');
}

} // namespace

class TrackBarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The test runs at device-pixel ratios 1, 1.25, 1.5 and 2 (QT_SCALE_FACTOR, set by the
    // build). Four track bars one logical pixel apart put their marks on every fraction of a
    // device pixel that 1.25 gives.
    void tickMarksAreEquallyWide() {
        QWidget window;
        window.resize(220, 4 * 50);
        std::array<TrackBar*, 4> bars{};
        for (int i = 0; i < 4; ++i)
            bars[i] = MakeTrackBar(&window, QRect(5 + i, 5 + 50 * i, 185, 43));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        const QImage pixels = BackingStorePixels(window);
        const qreal ratio = window.devicePixelRatio();
        const QRgb background = window.palette().color(QPalette::Window).rgb();

        for (const TrackBar* bar : bars) {
            const QRect device = DeviceRect(bar->geometry(), ratio);
            // The row across the marks that meets the most of them.
            QList<int> widths;
            for (int y = device.bottom() - qRound(marksHeight * ratio); y <= device.bottom(); ++y) {
                const QList<int> runs =
                    InkRuns(pixels, y, device.left(), device.right(), background);
                if (runs.size() > widths.size())
                    widths = runs;
            }
            const QString where = QStringLiteral("track bar at x %1, ratio %2: widths %3")
                                      .arg(bar->x())
                                      .arg(ratio)
                                      .arg(Joined(widths));
            QVERIFY2(widths.size() == 21, qPrintable(where));
            for (const int width : widths)
                QVERIFY2(width == widths.front(), qPrintable(where));
            QVERIFY2(widths.front() == std::max(1, qRound(ratio)), qPrintable(where));
        }
    }

    void grooveIsPlain_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("middle, 0 V") << 0;
        QTest::newRow("right of the middle") << 55;
        QTest::newRow("right end") << 100;
    }

    // Wherever the handle stands, the groove beside it looks as it does with the handle at the
    // left end, where no style fills any of it.
    void grooveIsPlain() {
        QFETCH(int, value);
        QWidget window;
        window.resize(200, 60);
        TrackBar* bar = MakeTrackBar(&window, QRect(6, 7, 185, 43));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qreal ratio = window.devicePixelRatio();
        const QRect device = DeviceRect(bar->geometry(), ratio);
        const QRect grooveRows(device.left(), device.top(), device.width(),
                               device.height() - qRound(marksHeight * ratio));

        bar->setValue(bar->minimum());
        window.repaint();
        const QImage atStart = BackingStorePixels(window).copy(grooveRows);
        const QRect startHandle = HandleRect(*bar);
        bar->setValue(value);
        window.repaint();
        const QImage atValue = BackingStorePixels(window).copy(grooveRows);
        const QRect handle = HandleRect(*bar);

        // Columns that neither handle covers, with a margin for a handle's shadow.
        auto besideHandles = [&](int x) {
            for (const QRect& logical : {startHandle, handle}) {
                const int left = qRound((bar->x() + logical.left() - 2) * ratio) - device.left();
                const int right = qRound((bar->x() + logical.right() + 3) * ratio) - device.left();
                if (x >= left && x <= right)
                    return false;
            }
            return true;
        };
        int compared = 0;
        for (int x = 0; x < atValue.width(); ++x) {
            if (!besideHandles(x))
                continue;
            ++compared;
            for (int y = 0; y < atValue.height(); ++y) {
                QVERIFY2(atValue.pixel(x, y) == atStart.pixel(x, y),
                         qPrintable(QStringLiteral("column %1, row %2: %3, with the handle at "
                                                   "the left end %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(QColor(atValue.pixel(x, y)).name())
                                        .arg(QColor(atStart.pixel(x, y)).name())));
            }
        }
        QVERIFY(compared > atValue.width() / 2);
    }
};

QTEST_MAIN(TrackBarTest)
#include "TrackBarTest.moc"
