// The bar gauge: its fill arithmetic, its pixels, and when it repaints.
#include "controls/Gauge.h"
#include "WidgetPixels.h"
#include "controls/PaintAndFlushNow.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QScreen>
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
    return RenderedPixels(gauge, Qt::red); // shows any pixel the gauge leaves unpainted
}

// The two gauges of one input row, set up as the window sets them up.
struct InputRow {
    Gauge negative;
    Gauge positive;

    explicit InputRow(int height) {
        negative.SetRange(-100, 0);
        negative.SetBackgroundColor(blue);
        negative.SetFillColor(aqua);
        negative.resize(139, height);
        positive.SetRange(0, 100);
        positive.SetBackgroundColor(aqua);
        positive.SetFillColor(blue);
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

// A gauge shown in a window of its own, at a place whose edges fall between device pixels at
// fractional device-pixel ratios.
struct ShownGauge {
    QWidget window;
    Gauge* gauge = new Gauge(&window);

    ShownGauge() {
        window.resize(180, 40);
        gauge->setGeometry(7, 5, 139, 21);
        gauge->SetRange(0, 100);
        gauge->SetBackgroundColor(aqua);
        gauge->SetFillColor(blue);
    }

    bool Show() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        QCoreApplication::processEvents();
        return true;
    }

    // The device pixels the gauge covers in its window's backing store: Qt's painting rounds
    // each edge of a widget on its own.
    QRect Pixels() const {
        return DeviceRect(gauge->geometry(), window.devicePixelRatio());
    }

    // The window's pixels as its backing store holds them now, in device pixels: what the
    // offscreen platform shows. Read without letting the event loop run.
    QImage WindowPixels() const { return BackingStorePixels(window); }

    // What the platform shows of the gauge now.
    QImage OnScreen() const { return WindowPixels().copy(Pixels()); }

    // Paints the gauge's pixels red behind its back, so that a later look shows whether it
    // painted again.
    void Smear() {
        QBackingStore* store = window.backingStore();
        store->beginPaint(gauge->geometry());
        {
            QPainter painter(store->paintDevice());
            painter.fillRect(gauge->geometry(), Qt::red);
        }
        store->endPaint();
        store->flush(gauge->geometry());
    }
};

// The inside columns of a gauge of `width` device pixels at `percent`, blue on aqua.
QString ExpectedColumns(int width, int percent) {
    const int inside = width - 2;
    const int filled = GaugeFillWidth(inside, percent);
    return QString(filled, QChar('B')) + QString(inside - filled, QChar('A'));
}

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
    void shownAtOnceOnlyOnNewPercent_data();
    void shownAtOnceOnlyOnNewPercent();
    void colourChangeShownAtOnce_data();
    void colourChangeShownAtOnce();
    void devicePixelsExact_data();
    void devicePixelsExact();
    void coveredPartStaysCovered();
    void flushedTogetherReachTheScreenTogether();
    void serverShowsWhatWasPainted_data();
    void serverShowsWhatWasPainted();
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

    QCOMPARE(gauge.Minimum(), 0);
    QCOMPARE(gauge.Maximum(), 100);
    QCOMPARE(gauge.Value(), 0);
    QCOMPARE(gauge.BackgroundColor(), QColor(Qt::white));
    QCOMPARE(gauge.FillColor(), QColor(Qt::black));

    const QImage image = Rendered(gauge);
    QVERIFY(FrameIsBlack(image));
    QCOMPARE(InsideColumns(image), Columns(137, 'W'));
}

void GaugeTest::rangeKeepsValueInside() {
    Gauge gauge;
    gauge.SetValue(150);
    QCOMPARE(gauge.Value(), 100);

    gauge.SetRange(-100, 0);
    QCOMPARE(gauge.Value(), 0);
    gauge.SetValue(-150);
    QCOMPARE(gauge.Value(), -100);

    gauge.SetMinimum(20);
    QCOMPARE(gauge.Maximum(), 20);
    QCOMPARE(gauge.Value(), 20);

    gauge.SetMaximum(-30);
    QCOMPARE(gauge.Minimum(), -30);
    QCOMPARE(gauge.Value(), -30);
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
    row.negative.SetValue(tenths);
    row.positive.SetValue(tenths);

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

void GaugeTest::shownAtOnceOnlyOnNewPercent_data() {
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("newPercent");

    QTest::newRow("same value") << 0 << 100 << 40 << 40 << false;
    QTest::newRow("both clamp to full") << 0 << 100 << 120 << 130 << false;
    QTest::newRow("both clamp to 0, negative gauge") << -100 << 0 << 5 << 9 << false;
    QTest::newRow("same percent, wide range") << 0 << 1000 << 5 << 9 << false;
    QTest::newRow("next percent") << 0 << 100 << 40 << 41 << true;
    QTest::newRow("next percent, wide range") << 0 << 1000 << 9 << 10 << true;
    QTest::newRow("negative gauge") << -100 << 0 << -2 << -3 << true;
    QTest::newRow("to full") << 0 << 100 << 3 << 100 << true;
}

void GaugeTest::shownAtOnceOnlyOnNewPercent() {
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, newPercent);

    ShownGauge shown;
    shown.gauge->SetRange(minimum, maximum);
    shown.gauge->SetValue(before);
    QVERIFY(shown.Show());
    const int width = shown.Pixels().width();
    QCOMPARE(InsideColumns(shown.OnScreen()), ExpectedColumns(width, shown.gauge->Percent()));

    shown.Smear();
    PaintCounter counter;
    shown.window.installEventFilter(&counter);
    shown.gauge->installEventFilter(&counter);
    shown.gauge->SetValue(after);
    // Before the event loop runs again: a polling tick shows its bars while it reads. A gauge
    // whose percentage stays paints nothing, now or later.
    const QImage atOnce = shown.OnScreen();
    if (newPercent) {
        QVERIFY(FrameIsBlack(atOnce));
        QCOMPARE(InsideColumns(atOnce),
                 ExpectedColumns(width, GaugePercent(after, minimum, maximum)));
    } else {
        QCOMPARE(CountPixels(atOnce, Qt::red), atOnce.width() * atOnce.height());
    }
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    if (!newPercent) {
        QCOMPARE(CountPixels(shown.OnScreen(), Qt::red), atOnce.width() * atOnce.height());
    }
}

void GaugeTest::colourChangeShownAtOnce_data() {
    QTest::addColumn<bool>("fillColour");
    QTest::newRow("background colour") << false;
    QTest::newRow("fill colour") << true;
}

void GaugeTest::colourChangeShownAtOnce() {
    QFETCH(bool, fillColour);
    ShownGauge shown;
    shown.gauge->SetValue(50);
    QVERIFY(shown.Show());
    const int width = shown.Pixels().width();
    const int inside = width - 2;
    const int filled = GaugeFillWidth(inside, 50);
    const QString before = ExpectedColumns(width, 50);
    QCOMPARE(InsideColumns(shown.OnScreen()), before);

    // The same colour again changes nothing; a new one is on screen at once and stays in the
    // picture the gauge keeps for later paints.
    if (fillColour) {
        shown.gauge->SetFillColor(blue);
    } else {
        shown.gauge->SetBackgroundColor(aqua);
    }
    QCOMPARE(InsideColumns(shown.OnScreen()), before);
    if (fillColour) {
        shown.gauge->SetFillColor(Qt::white);
    } else {
        shown.gauge->SetBackgroundColor(Qt::white);
    }
    const QString after = fillColour ? Columns(filled, 'W') + Columns(inside - filled, 'A')
                                     : Columns(filled, 'B') + Columns(inside - filled, 'W');
    QCOMPARE(InsideColumns(shown.OnScreen()), after);
    shown.Smear();
    shown.gauge->update();
    QCoreApplication::processEvents();
    QCOMPARE(InsideColumns(shown.OnScreen()), after);
    QCOMPARE(InsideColumns(Rendered(*shown.gauge)), fillColour
                                                        ? Columns(68, 'W') + Columns(69, 'A')
                                                        : Columns(68, 'B') + Columns(69, 'W'));
}

void GaugeTest::devicePixelsExact_data() {
    QTest::addColumn<int>("percent");
    QTest::newRow("0 %") << 0;
    QTest::newRow("1 %") << 1;
    QTest::newRow("2 %") << 2;
    QTest::newRow("50 %") << 50;
    QTest::newRow("99 %") << 99;
    QTest::newRow("100 %") << 100;
}

void GaugeTest::devicePixelsExact() {
    // Run at device-pixel ratios 1, 1.25, 1.5 and 2 (QT_SCALE_FACTOR, set by the build): the
    // frame is one device pixel and the fill counts the device pixels of the inside, whether
    // the gauge is painted at once or by Qt's own painting.
    QFETCH(int, percent);
    ShownGauge shown;
    shown.gauge->SetValue(percent == 0 ? 100 : 0);
    QVERIFY(shown.Show());
    const int width = shown.Pixels().width();
    QCOMPARE(width, qRound((7 + 139) * shown.window.devicePixelRatio()) -
                        qRound(7 * shown.window.devicePixelRatio()));

    shown.gauge->SetValue(percent);
    const QImage atOnce = shown.OnScreen();
    QVERIFY(FrameIsBlack(atOnce));
    QCOMPARE(InsideColumns(atOnce), ExpectedColumns(width, percent));

    shown.Smear();
    shown.gauge->update();
    QCoreApplication::processEvents();
    const QImage painted = shown.OnScreen();
    QVERIFY(FrameIsBlack(painted));
    QCOMPARE(InsideColumns(painted), ExpectedColumns(width, percent));
    // Nothing of the gauge shows outside its pixels.
    const QImage window = shown.WindowPixels();
    const QRect around = shown.Pixels().adjusted(-1, -1, 1, 1);
    QCOMPARE(QColor(window.pixel(around.left(), around.center().y())),
             QColor(window.pixel(around.left() - 1, around.center().y())));
    QCOMPARE(QColor(window.pixel(around.right(), around.center().y())),
             QColor(window.pixel(around.right() + 1, around.center().y())));
}

void GaugeTest::coveredPartStaysCovered() {
    // A widget above the gauge covers its last ten columns: showing the gauge at once must not
    // paint over it, at any device-pixel ratio.
    ShownGauge shown;
    auto* const cover = new QWidget(&shown.window);
    cover->setGeometry(7 + 129, 0, 40, 40);
    QPalette red = cover->palette();
    red.setColor(QPalette::Window, Qt::red);
    cover->setPalette(red);
    cover->setAutoFillBackground(true);
    QVERIFY(shown.Show());
    const qreal ratio = shown.window.devicePixelRatio();
    const QRect coverPixels(QPoint(qRound(136 * ratio), 0),
                            QPoint(qRound(176 * ratio) - 1, qRound(40 * ratio) - 1));
    QCOMPARE(CountPixels(shown.WindowPixels().copy(coverPixels), Qt::red),
             coverPixels.width() * coverPixels.height());

    shown.gauge->SetValue(100);
    const QImage after = shown.WindowPixels();
    QCOMPARE(CountPixels(after.copy(coverPixels), Qt::red),
             coverPixels.width() * coverPixels.height());
    // The uncovered part is on screen at once: blue inside, up to the cover.
    const QRect gaugePixels = shown.Pixels();
    const QImage uncovered = after.copy(
        QRect(gaugePixels.topLeft(), QPoint(coverPixels.left() - 1, gaugePixels.bottom())));
    QCOMPARE(CountPixels(uncovered, blue), (uncovered.width() - 1) * (uncovered.height() - 2));
}

void GaugeTest::flushedTogetherReachTheScreenTogether() {
    // What the X server shows is only what was flushed to it; on the offscreen platform the
    // backing store is all there is to look at.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("needs the xcb platform (GaugeTest_xcb_ratio_*)");
    }
    ShownGauge shown;
    auto* const second = new Gauge(&shown.window);
    second->setGeometry(7, 30, 139, 8);
    second->SetRange(0, 100);
    second->SetBackgroundColor(aqua);
    second->SetFillColor(blue);
    QVERIFY(shown.Show());
    const auto onServer = [&] { return ScreenPixels(shown.window); };
    const QImage before = onServer();
    QCOMPARE(CountPixels(before, blue), 0);
    {
        const FlushesTogether together;
        shown.gauge->SetValue(100);
        second->SetValue(100);
        // Painted, but not yet on screen.
        QVERIFY(CountPixels(shown.WindowPixels(), blue) > 0);
        QCOMPARE(onServer(), before);
    }
    const QImage after = onServer();
    const int insides = (shown.Pixels().width() - 2) * (shown.Pixels().height() - 2);
    QVERIFY(CountPixels(after, blue) > insides);
    // Without a group, each one is on screen at once.
    shown.gauge->SetValue(0);
    QCOMPARE(CountPixels(onServer(), blue), CountPixels(after, blue) - insides);
}

void GaugeTest::serverShowsWhatWasPainted_data() {
    QTest::addColumn<int>("percent");
    QTest::newRow("1 %") << 1;
    QTest::newRow("50 %") << 50;
    QTest::newRow("100 %") << 100;
}

void GaugeTest::serverShowsWhatWasPainted() {
    // Every device pixel a gauge paints at once reaches the X server, with its frame, at the
    // device-pixel ratios of the GaugeTest_xcb_ratio_* runs (fractional ones round a gauge's
    // edges).
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("needs the xcb platform (GaugeTest_xcb_ratio_*)");
    }
    QFETCH(int, percent);
    ShownGauge shown;
    QVERIFY(shown.Show());
    shown.gauge->SetValue(percent);
    const QRect pixels = shown.Pixels();
    QImage onServer = ScreenPixels(shown.window).copy(pixels);
    onServer.setDevicePixelRatio(1);
    QCOMPARE(onServer, shown.WindowPixels().copy(pixels));
    QVERIFY(FrameIsBlack(onServer));
    QCOMPARE(InsideColumns(onServer), ExpectedColumns(pixels.width(), percent));
}

QTEST_MAIN(GaugeTest)
#include "GaugeTest.moc"
