// The bar gauge: its fill arithmetic, its pixels, and when it repaints.
#include "controls/Gauge.h"

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtTest>

#include <climits>

namespace {

const QColor blue(0, 0, 255);
const QColor aqua(0, 255, 255);

// One letter per inside column: 'B' blue, 'A' aqua, 'W' white, 'K' black; '?' for a column
// that is not one colour from top to bottom. Says at a glance where each colour lies.
QString InsideColumns(const QImage& image) {
    QString columns;
    for (int x = 1; x < image.width() - 1; ++x) {
        const QRgb top = image.pixel(x, 1);
        bool uniform = true;
        for (int y = 2; y < image.height() - 1; ++y) {
            uniform = uniform && image.pixel(x, y) == top;
        }
        const QColor color(top);
        if (!uniform) {
            columns += '?';
        } else if (color == blue) {
            columns += 'B';
        } else if (color == aqua) {
            columns += 'A';
        } else if (color == Qt::white) {
            columns += 'W';
        } else if (color == Qt::black) {
            columns += 'K';
        } else {
            columns += '?';
        }
    }
    return columns;
}

int CountPixels(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += QColor(image.pixel(x, y)) == color ? 1 : 0;
        }
    }
    return count;
}

bool FrameIsBlack(const QImage& image) {
    const QRgb black = qRgb(0, 0, 0);
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, 0) != black || image.pixel(x, image.height() - 1) != black) {
            return false;
        }
    }
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(0, y) != black || image.pixel(image.width() - 1, y) != black) {
            return false;
        }
    }
    return true;
}

QString Columns(int count, char letter) {
    return QString(count, QChar(letter));
}

QImage Rendered(Gauge& gauge) {
    QImage image(gauge.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    image.fill(Qt::red); // shows any pixel the gauge leaves unpainted
    gauge.render(&image);
    return image;
}

// The two gauges of one input row, set up as the window sets them up.
struct InputRow {
    Gauge negative;
    Gauge positive;

    explicit InputRow(int height) {
        negative.setRange(-100, 0);
        negative.setBackgroundColor(blue);
        negative.setFillColor(aqua);
        negative.resize(139, height);
        positive.setRange(0, 100);
        positive.setBackgroundColor(aqua);
        positive.setFillColor(blue);
        positive.resize(139, height);
    }
};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class GaugeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void percent_data();
    void percent();
    void fillWidth_data();
    void fillWidth();
    void renderedBar_data();
    void renderedBar();
    void defaults();
    void rangeKeepsValueInside();
    void inputRowPair_data();
    void inputRowPair();
    void repaintOnlyOnNewPercent_data();
    void repaintOnlyOnNewPercent();
    void colourChangeRepaints();
};

void GaugeTest::percent_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("expected");

    QTest::newRow("positive half") << 50 << 0 << 100 << 50;
    QTest::newRow("negative range") << -2 << -100 << 0 << 98;
    QTest::newRow("truncates") << 2 << 0 << 3 << 66;
    QTest::newRow("clamps above") << 120 << 0 << 100 << 100;
    QTest::newRow("clamps below") << -120 << 0 << 100 << 0;
    QTest::newRow("empty range") << 5 << 5 << 5 << 0;
    QTest::newRow("reversed range") << 5 << 10 << 0 << 0;
    QTest::newRow("widest range, top") << INT_MAX << INT_MIN << INT_MAX << 100;
    QTest::newRow("widest range, middle") << 0 << INT_MIN << INT_MAX << 50;
}

void GaugeTest::percent() {
    QFETCH(int, value);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, expected);
    QCOMPARE(GaugePercent(value, minimum, maximum), expected);
}

void GaugeTest::fillWidth_data() {
    QTest::addColumn<int>("insideWidth");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("expected");

    QTest::newRow("0 %") << 137 << 0 << 0;
    QTest::newRow("1 % stays empty") << 137 << 1 << 0;
    QTest::newRow("2 %") << 137 << 2 << 1;
    QTest::newRow("50 %") << 137 << 50 << 68;
    QTest::newRow("99 %") << 137 << 99 << 135;
    QTest::newRow("100 % fills all") << 137 << 100 << 137;
    QTest::newRow("beyond 100 % stays inside") << 137 << 150 << 137;
    QTest::newRow("no inside") << 0 << 100 << 0;
}

void GaugeTest::fillWidth() {
    QFETCH(int, insideWidth);
    QFETCH(int, percent);
    QFETCH(int, expected);
    QCOMPARE(GaugeFillWidth(insideWidth, percent), expected);
}

void GaugeTest::renderedBar_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("filledColumns");

    QTest::newRow("139x21 0 %") << QSize(139, 21) << 0 << 0;
    QTest::newRow("139x21 1 %") << QSize(139, 21) << 1 << 0;
    QTest::newRow("139x21 50 %") << QSize(139, 21) << 50 << 68;
    QTest::newRow("139x21 99 %") << QSize(139, 21) << 99 << 135;
    QTest::newRow("139x21 100 %") << QSize(139, 21) << 100 << 137;
    QTest::newRow("139x20 50 %") << QSize(139, 20) << 50 << 68;
}

void GaugeTest::renderedBar() {
    QFETCH(QSize, size);
    QFETCH(int, percent);
    QFETCH(int, filledColumns);

    const QImage image = RenderGauge(size, percent, aqua, blue);

    QCOMPARE(image.size(), size);
    QVERIFY(FrameIsBlack(image));
    const int insideWidth = size.width() - 2;
    const int insideHeight = size.height() - 2;
    QCOMPARE(InsideColumns(image),
             Columns(filledColumns, 'B') + Columns(insideWidth - filledColumns, 'A'));
    QCOMPARE(CountPixels(image, blue), filledColumns * insideHeight);
    QCOMPARE(CountPixels(image, aqua), (insideWidth - filledColumns) * insideHeight);
    QCOMPARE(CountPixels(image, Qt::black), 2 * size.width() + 2 * insideHeight);
}

void GaugeTest::defaults() {
    Gauge gauge;
    gauge.resize(139, 21);

    QCOMPARE(gauge.minimum(), 0);
    QCOMPARE(gauge.maximum(), 100);
    QCOMPARE(gauge.value(), 0);
    QCOMPARE(gauge.backgroundColor(), QColor(Qt::white));
    QCOMPARE(gauge.fillColor(), QColor(Qt::black));

    const QImage image = Rendered(gauge);
    QVERIFY(FrameIsBlack(image));
    QCOMPARE(InsideColumns(image), Columns(137, 'W'));
}

void GaugeTest::rangeKeepsValueInside() {
    Gauge gauge;
    gauge.setValue(150);
    QCOMPARE(gauge.value(), 100);

    gauge.setRange(-100, 0);
    QCOMPARE(gauge.value(), 0);
    gauge.setValue(-150);
    QCOMPARE(gauge.value(), -100);

    gauge.setMinimum(20);
    QCOMPARE(gauge.maximum(), 20);
    QCOMPARE(gauge.value(), 20);

    gauge.setMaximum(-30);
    QCOMPARE(gauge.minimum(), -30);
    QCOMPARE(gauge.value(), -30);
}

void GaugeTest::inputRowPair_data() {
    // Columns of each gauge's inside from its left edge; the centre of the bar lies between
    // the negative gauge's last column and the positive gauge's first.
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("negativeColumns");
    QTest::addColumn<QString>("positiveColumns");

    const QString allAqua = Columns(137, 'A');
    const QString allBlue = Columns(137, 'B');
    QTest::newRow("0.25 V") << 21 << 2 << allAqua << Columns(1, 'B') + Columns(136, 'A');
    QTest::newRow("-0.25 V") << 21 << -2 << Columns(134, 'A') + Columns(3, 'B') << allAqua;
    QTest::newRow("12 V clamps") << 21 << 120 << allAqua << allBlue;
    QTest::newRow("0 V") << 21 << 0 << allAqua << allAqua;
    QTest::newRow("-10 V") << 21 << -100 << allBlue << allAqua;
    QTest::newRow("10 V") << 21 << 100 << allAqua << allBlue;
    QTest::newRow("-5 V") << 21 << -50 << Columns(68, 'A') + Columns(69, 'B') << allAqua;
    QTest::newRow("-12 V clamps") << 21 << -120 << allBlue << allAqua;
    QTest::newRow("row 5 height, -0.25 V")
        << 20 << -2 << Columns(134, 'A') + Columns(3, 'B') << allAqua;
}

void GaugeTest::inputRowPair() {
    QFETCH(int, height);
    QFETCH(int, tenths);
    QFETCH(QString, negativeColumns);
    QFETCH(QString, positiveColumns);

    InputRow row(height);
    row.negative.setValue(tenths);
    row.positive.setValue(tenths);

    const QImage negative = Rendered(row.negative);
    const QImage positive = Rendered(row.positive);
    QVERIFY(FrameIsBlack(negative));
    QVERIFY(FrameIsBlack(positive));
    QCOMPARE(InsideColumns(negative), negativeColumns);
    QCOMPARE(InsideColumns(positive), positiveColumns);

    const int insideHeight = height - 2;
    const int insidePixels = 137 * insideHeight;
    QCOMPARE(CountPixels(negative, blue), int(negativeColumns.count('B')) * insideHeight);
    QCOMPARE(CountPixels(negative, aqua) + CountPixels(negative, blue), insidePixels);
    QCOMPARE(CountPixels(positive, blue), int(positiveColumns.count('B')) * insideHeight);
    QCOMPARE(CountPixels(positive, aqua) + CountPixels(positive, blue), insidePixels);
}

void GaugeTest::repaintOnlyOnNewPercent_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("expectedPaints");

    QTest::newRow("same value") << 0 << 100 << 40 << 40 << 0;
    QTest::newRow("both clamp to full") << 0 << 100 << 120 << 130 << 0;
    QTest::newRow("both clamp to 0, negative gauge") << -100 << 0 << 5 << 9 << 0;
    QTest::newRow("same percent, wide range") << 0 << 1000 << 5 << 9 << 0;
    QTest::newRow("next percent") << 0 << 100 << 40 << 41 << 1;
    QTest::newRow("next percent, wide range") << 0 << 1000 << 9 << 10 << 1;
    QTest::newRow("negative gauge") << -100 << 0 << -2 << -3 << 1;
}

void GaugeTest::repaintOnlyOnNewPercent() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, expectedPaints);

    Gauge gauge;
    gauge.setRange(minimum, maximum);
    gauge.resize(139, 21);
    gauge.setValue(before);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    QCoreApplication::processEvents();

    PaintCounter counter;
    gauge.installEventFilter(&counter);
    gauge.setValue(after);
    // Before the event loop runs again: a polling tick must show its bars while it reads.
    QCOMPARE(counter.paints, expectedPaints);

    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, expectedPaints);
}

void GaugeTest::colourChangeRepaints() {
    Gauge gauge;
    gauge.resize(139, 21);
    gauge.setValue(50);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    QCoreApplication::processEvents();

    PaintCounter counter;
    gauge.installEventFilter(&counter);
    gauge.setFillColor(Qt::black);
    QCOMPARE(counter.paints, 0);
    gauge.setFillColor(blue);
    QCOMPARE(counter.paints, 1);

    const QImage image = Rendered(gauge);
    QCOMPARE(InsideColumns(image), Columns(68, 'B') + Columns(69, 'W'));
}

QTEST_MAIN(GaugeTest)
#include "GaugeTest.moc"
