// The real program's window on X at several resolutions and device-pixel ratios, measured in
// physical pixels: its size, the status bar's place, the bevels and list borders, check boxes,
// the size of text, and every design length the same whole number of pixels wherever it lies.
#include "PanelLayout.h"
#include "RunningPanel.h"
#include "WindowManager.h"
#include "XDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <utility>

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");

// Environment settings for the program.
using Settings = QList<std::pair<QString, QString>>;

// A design rectangle at `scale` physical pixels per design unit, (logical dots per inch x
// device-pixel ratio) / 120, unrounded.
QRectF Scaled(const QRect& design, double scale) {
    return QRectF(design.left() * scale, design.top() * scale, design.width() * scale,
                  design.height() * scale);
}

bool IsBlack(QRgb pixel) {
    return pixel == qRgb(0, 0, 0);
}

// Where the client area below the menu bar starts: from the first row's two gauges, whose top
// edges make one black line.
QPoint FindClientOrigin(const QImage& image, double scale) {
    const QRect left = panellayout::NegativeGauge(1);
    const QRect right = panellayout::PositiveGauge(1);
    const double length = (right.right() + 1 - left.left()) * scale;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = IsBlack(image.pixel(x, y)) ? run + 1 : 0;
            const bool ends = x + 1 == image.width() || !IsBlack(image.pixel(x + 1, y));
            if (ends && std::abs(run - length) <= 2) {
                const QPoint gauge(x + 1 - run, y);
                return gauge - QPoint(qRound(left.left() * scale), qRound(left.top() * scale));
            }
        }
    }
    return QPoint(-1, -1);
}

// Whether a line of pixels that differ from every colour in `otherColours` runs along the middle
// 80% of one edge of `rect`, at its expected place or up to `slack` pixels beside it (a style may
// draw a line one logical pixel wide a little inside).
bool EdgeDrawn(const QImage& image, const QRectF& rect, Qt::Edge edge,
               const QList<QRgb>& otherColours, int slack) {
    const bool horizontal = edge == Qt::TopEdge || edge == Qt::BottomEdge;
    const double place = edge == Qt::TopEdge      ? rect.top()
                         : edge == Qt::BottomEdge ? rect.bottom() - 1
                         : edge == Qt::LeftEdge   ? rect.left()
                                                  : rect.right() - 1;
    const double from = horizontal ? rect.left() : rect.top();
    const double length = horizontal ? rect.width() : rect.height();
    for (int offset = -slack; offset <= slack; ++offset) {
        const int line = qRound(place) + offset;
        bool drawn = true;
        for (int along = qRound(from + length * 0.1); along <= qRound(from + length * 0.9) && drawn;
             ++along) {
            const QPoint point = horizontal ? QPoint(along, line) : QPoint(line, along);
            drawn = image.rect().contains(point) && !otherColours.contains(image.pixel(point));
        }
        if (drawn)
            return true;
    }
    return false;
}

// Rows of ink (dark pixels) in an area: how tall the text in it is.
int InkHeight(const QImage& image, const QRect& area) {
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// The check boxes in a list's first column: groups of rows with anything other than the list's
// background, each group one box. Says what is wrong, or nothing.
QString CheckBoxFaults(const QImage& image, const QRectF& list, double scale, QRgb base) {
    const QRect column(qRound(list.left() + 3 * scale), qRound(list.top() + 2 * scale),
                       qRound(14 * scale), qRound(list.height() - 4 * scale));
    QList<std::pair<int, int>> boxes;
    int start = -1;
    for (int y = column.top(); y <= column.bottom() + 1; ++y) {
        bool marked = false;
        for (int x = column.left(); x <= column.right() && y <= column.bottom(); ++x)
            marked = marked || image.pixel(x, y) != base;
        if (marked && start < 0)
            start = y;
        if (!marked && start >= 0) {
            boxes << std::pair(start, y - 1);
            start = -1;
        }
    }
    if (boxes.size() != 8)
        return QStringLiteral("%1 separate check boxes, not 8").arg(boxes.size());
    for (const auto& [top, bottom] : boxes) {
        // The box's top and bottom edges are lines across it.
        for (int y : {top, bottom}) {
            int run = 0;
            int longest = 0;
            for (int x = column.left(); x <= column.right(); ++x) {
                run = image.pixel(x, y) != base ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest < 8 * scale)
                return QStringLiteral("the box at rows %1 to %2 lacks an edge")
                    .arg(top)
                    .arg(bottom);
        }
    }
    return QString();
}

// The desktop's resolution as desktops tell their programs: Xft.dpi in the X resources; 0 for
// a plain X server without it.
bool SetDesktopDpi(int dpi) {
    QProcess xrdb;
    if (dpi == 0) {
        xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-remove")});
    } else {
        xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-load")});
        xrdb.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1());
    }
    xrdb.closeWriteChannel();
    return xrdb.waitForFinished(5000) && xrdb.exitStatus() == QProcess::NormalExit &&
           xrdb.exitCode() == 0;
}

// The program's rule for a design length or position: whole logical pixels, the design's
// length times the logical scale, rounded, each `ratio` device pixels.
int OnScreen(int design, double ratio, double logicalScale) {
    return qRound(ratio * qRound(design * logicalScale));
}

QRect OnScreen(const QRect& design, double ratio, double logicalScale) {
    return QRect(OnScreen(design.left(), ratio, logicalScale),
                 OnScreen(design.top(), ratio, logicalScale),
                 OnScreen(design.width(), ratio, logicalScale),
                 OnScreen(design.height(), ratio, logicalScale));
}

// The black frame around a point inside a gauge: the first black pixels above, below, left and
// right of it.
QRect FrameAround(const QImage& image, QPoint inside) {
    const auto walk = [&](QPoint step) {
        QPoint point = inside;
        while (image.rect().contains(point) && !IsBlack(image.pixel(point)))
            point += step;
        return point;
    };
    return QRect(QPoint(walk(QPoint(-1, 0)).x(), walk(QPoint(0, -1)).y()),
                 QPoint(walk(QPoint(1, 0)).x(), walk(QPoint(0, 1)).y()));
}

// The outer edges of a frame drawn on the window's background (a panel's bevel, a list's
// border): from `slack` pixels outside each expected edge, the first pixel that is not
// background, across the middle of the edge; -1 where there is none within 2 x slack.
QRect OuterBox(const QImage& image, const QRect& expected, QRgb background, int slack) {
    const QPoint middle = expected.center();
    const auto find = [&](QPoint from, QPoint step) {
        QPoint point = from;
        for (int i = 0; i <= 2 * slack; ++i, point += step) {
            if (image.rect().contains(point) && image.pixel(point) != background)
                return point;
        }
        return QPoint(-1, -1);
    };
    return QRect(QPoint(find(QPoint(expected.left() - slack, middle.y()), QPoint(1, 0)).x(),
                        find(QPoint(middle.x(), expected.top() - slack), QPoint(0, 1)).y()),
                 QPoint(find(QPoint(expected.right() + slack, middle.y()), QPoint(-1, 0)).x(),
                        find(QPoint(middle.x(), expected.bottom() + slack), QPoint(0, -1)).y()));
}

QString Describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Whether every design length came out as the program's rule makes it, wherever it lies: the
// 24 gauges' frames (a column's bars one height, the rows at the rule's places, the positive
// gauges the rule's width), the outer edges of the group panels, and the lists. The positive
// gauge lies over the negative one's right frame, so of the negative gauges only the left edge
// and the height are the rule's. Says what differs, or nothing.
QString WholePixelFaults(const QImage& image, QPoint client, double ratio, double logicalScale,
                         QRgb background) {
    QStringList faults;
    QStringList measured;
    for (int row = 1; row <= 12; ++row) {
        for (const bool positive : {false, true}) {
            const QRect design =
                positive ? panellayout::PositiveGauge(row) : panellayout::NegativeGauge(row);
            const QRect expected = OnScreen(design, ratio, logicalScale);
            const QRect frame = FrameAround(image, expected.center() + client).translated(-client);
            measured << QStringLiteral("%1%2").arg(row).arg(positive ? "+" : "-") + u' ' +
                            Describe(frame);
            const bool same = positive ? frame == expected
                                       : frame.left() == expected.left() &&
                                             frame.top() == expected.top() &&
                                             frame.height() == expected.height();
            if (!same)
                faults << QStringLiteral("row %1 %2 gauge at %3, not %4")
                              .arg(row)
                              .arg(positive ? "positive" : "negative", Describe(frame),
                                   Describe(expected));
        }
    }
    qInfo("gauge frames (row, sign, left,top width x height below the menu bar): %s",
          qPrintable(measured.join(QStringLiteral("; "))));
    // The style draws a list's border with its bottom and right outer line in the window's
    // background colour at some ratios: of the lists, their places are the rule's, and the two
    // are the same size.
    QList<QRect> lists;
    for (const char* name : {"Panel1", "Panel2", "CheckListBox1", "CheckListBox2"}) {
        const QRect expected =
            OnScreen(panellayout::Control(QString::fromLatin1(name)), ratio, logicalScale);
        const QRect box =
            OuterBox(image, expected.translated(client), background, 3).translated(-client);
        qInfo("%s: %s", name, qPrintable(Describe(box)));
        const bool list = QByteArray(name).startsWith("CheckListBox");
        if (list)
            lists << box;
        if (list ? box.topLeft() != expected.topLeft() : box != expected)
            faults << QStringLiteral("%1 at %2, not %3")
                          .arg(QLatin1String(name), Describe(box), Describe(expected));
    }
    if (lists[0].size() != lists[1].size())
        faults << QStringLiteral("the lists differ in size");
    return faults.join(QStringLiteral("; "));
}

} // namespace

class ProgramLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowInPhysicalPixels_data();
    void windowInPhysicalPixels();
};

void ProgramLayoutTest::windowInPhysicalPixels_data() {
    QTest::addColumn<int>("xftDpi");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("logicalScale");
    QTest::addColumn<bool>("wholePixels");
    QTest::addColumn<bool>("windowManager");
    const std::pair<QString, QString> noQtScaling(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"),
                                                  QStringLiteral("0"));
    const std::pair<QString, QString> scaleFactor(QStringLiteral("QT_SCALE_FACTOR"),
                                                  QStringLiteral("1.25"));
    const std::pair<QString, QString> qtRounding(QStringLiteral("QT_SCALE_FACTOR_ROUNDING_POLICY"),
                                                 QStringLiteral("PassThrough"));
    // The program keeps Qt's device-pixel ratio whole: the resolution's remainder (and a
    // fractional QT_SCALE_FACTOR) is the form's own scaling, in whole logical pixels.
    struct Desktop {
        const char* name;
        int xftDpi; // 0: a plain X server, without Xft.dpi
        Settings settings;
        double ratio;
        double logicalScale;
    };
    const Desktop desktops[] = {
        {"96 dpi", 0, {}, 1, 0.8},
        {"120 dpi", 120, {}, 1, 1.0},
        {"144 dpi", 144, {}, 1, 1.2},
        {"192 dpi", 192, {}, 2, 0.8},
        {"96 dpi, QT_SCALE_FACTOR 1.25", 0, {scaleFactor}, 1, 1.0},
    };
    for (const Desktop& desktop : desktops) {
        for (const bool manager : {false, true}) {
            QTest::addRow("%s, ratio %g%s", desktop.name, desktop.ratio,
                          manager ? ", window manager" : "")
                << desktop.xftDpi << desktop.settings << desktop.ratio << desktop.logicalScale
                << true << manager;
        }
    }
    QTest::newRow("130 dpi, ratio 1") << 130 << Settings{} << 1.0 << 130.0 / 120.0 << true << false;
    QTest::newRow("120 dpi, Qt's scaling off, ratio 1")
        << 120 << Settings{noQtScaling} << 1.0 << 1.0 << true << false;
    // A user who sets Qt's rounding gets Qt's fractional ratio, with positions on whole logical
    // pixels: lengths may then differ by a device pixel, but every line is still drawn.
    for (const bool manager : {false, true}) {
        QTest::addRow("120 dpi, ratio 1.25 by the user's rounding policy%s",
                      manager ? ", window manager" : "")
            << 120 << Settings{qtRounding} << 1.25 << 0.8 << false << manager;
    }
    QTest::newRow("96 dpi, QT_SCALE_FACTOR 1.25, ratio 1.25 by the user's rounding policy")
        << 0 << Settings{scaleFactor, qtRounding} << 1.25 << 0.8 << false << false;
}

void ProgramLayoutTest::windowInPhysicalPixels() {
    QFETCH(int, xftDpi);
    QFETCH(Settings, settings);
    QFETCH(double, ratio);
    QFETCH(double, logicalScale);
    QFETCH(bool, wholePixels);
    QFETCH(bool, windowManager);
    // Physical pixels per design unit.
    const double scale = ratio * logicalScale;

    QVERIFY(SetDesktopDpi(xftDpi));
    WindowManager manager;
    if (windowManager)
        QVERIFY2(manager.Start(), qPrintable(manager.Output()));
    RunningPanel panel;
    // The resolution from Xft.dpi alone; the panel runs without Qt's scaling settings already.
    panel.environment().remove(QStringLiteral("QT_FONT_DPI"));
    for (const auto& [name, value] : settings)
        panel.environment().insert(name, value);
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY(panel.waitForTicks(1));
    QTest::qWait(300);
    const QImage image = GrabWindow(window);
    QVERIFY(!image.isNull());
    if (windowManager)
        QVERIFY2(manager.Framed(window), qPrintable(manager.Output()));
    // Where a control is on screen: the program's rule when it keeps the ratio whole, else (Qt
    // places it on whole logical pixels of a fractional ratio) the design times the scale.
    const auto placed = [&](const QString& name) {
        const QRect design = panellayout::Control(name);
        return wholePixels ? QRectF(OnScreen(design, ratio, logicalScale)) : Scaled(design, scale);
    };
    const QString saved = QDir::temp().filePath(
        QStringLiteral("ProgramLayoutTest-%1.png")
            .arg(QString::fromLatin1(QTest::currentDataTag())
                     .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"))));
    image.save(saved);

    const QPoint client = FindClientOrigin(image, scale);
    QVERIFY2(client.y() > 0, qPrintable(QStringLiteral("no gauge frame in %1").arg(saved)));
    QVERIFY2(std::abs(client.x()) <= 1, qPrintable(QString::number(client.x())));

    // Below the menu bar the creation rule's client area, 816 x 449 design units; the panels'
    // sizes are rounded one by one to whole logical pixels before the rule adds them up, hence
    // up to half a logical pixel for each of three lengths.
    const double rounding = std::max(2.0, 1.5 * ratio);
    QVERIFY2(std::abs(image.width() - 816 * scale) <= rounding,
             qPrintable(QStringLiteral("width %1").arg(image.width())));
    QVERIFY2(std::abs(image.height() - client.y() - 449 * scale) <= rounding,
             qPrintable(QStringLiteral("client height %1").arg(image.height() - client.y())));

    // The status bar's panels begin 2 units below its top, at 432; between Panel2's bottom (415)
    // and there, only the window's background.
    const QPointF origin(client);
    // In the third status panel, right of the version label and left of Panel2.
    const int x = qRound(230 * scale);
    const int panel2Bottom = client.y() + qRound(415 * scale);
    const QRgb background = image.pixel(x, panel2Bottom + 1);
    int statusTop = -1;
    for (int y = panel2Bottom + 1; y < image.height() && statusTop < 0; ++y) {
        if (image.pixel(x, y) != background)
            statusTop = y;
    }
    qInfo("window %dx%d, menu bar %d high, below it %d; status panels' frames from %d, Panel2 "
          "ends at %d (physical pixels)",
          image.width(), image.height(), client.y(), image.height() - client.y(),
          statusTop - client.y(), panel2Bottom - client.y());
    QVERIFY2(std::abs(statusTop - client.y() - 432 * scale) <= 1.5,
             qPrintable(QStringLiteral("status panels at %1").arg(statusTop - client.y())));

    // Every edge of the two panels' bevels and of the two lists' borders is drawn.
    QStringList missing;
    const QRgb listBase =
        image.pixel(qRound(origin.x() + 100 * scale), qRound(origin.y() + 395 * scale));
    for (const char* name : {"Panel1", "Panel2", "CheckListBox1", "CheckListBox2"}) {
        const QRectF rect = placed(QString::fromLatin1(name)).translated(origin);
        const QList<QRgb> otherColours = {background, listBase};
        for (const auto& [edge, edgeName] :
             {std::pair(Qt::TopEdge, "top"), std::pair(Qt::BottomEdge, "bottom"),
              std::pair(Qt::LeftEdge, "left"), std::pair(Qt::RightEdge, "right")}) {
            if (!EdgeDrawn(image, rect, edge, otherColours, std::max(1, qRound(scale))))
                missing << QStringLiteral("%1 %2").arg(QLatin1String(name),
                                                       QLatin1String(edgeName));
        }
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(missing.join(QStringLiteral(", ")) + QStringLiteral(" in ") + saved));

    // Each of the eight check boxes stands apart from the next, with its edges.
    for (const char* name : {"CheckListBox1", "CheckListBox2"}) {
        const QRectF list = placed(QString::fromLatin1(name)).translated(origin);
        const QString fault = CheckBoxFaults(image, list, scale, listBase);
        QVERIFY2(fault.isEmpty(),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), fault)));
    }

    // Text keeps its design size too: "ANIN1", bold at 15 design units, has capitals only, and
    // Liberation Sans's capitals are 0.69 of the character height.
    const QRectF heading = placed(QStringLiteral("Label6")).translated(origin);
    const int ink = InkHeight(image, heading.adjusted(0, -2, 0, 2).toRect());
    QVERIFY2(std::abs(ink - 0.69 * 15 * scale) <= 1.5,
             qPrintable(QStringLiteral("capitals %1 pixels high").arg(ink)));

    const QString faults = WholePixelFaults(image, client, ratio, logicalScale, background);
    if (wholePixels)
        QVERIFY2(faults.isEmpty(), qPrintable(faults + QStringLiteral(" in ") + saved));
}

QTEST_GUILESS_MAIN(ProgramLayoutTest)
#include "ProgramLayoutTest.moc"
