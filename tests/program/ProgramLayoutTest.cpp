// The real program's window on X at several resolutions and device-pixel ratios, measured in
// physical pixels: its size, the status bar's place, the bevels and list borders, check boxes,
// and the size of text.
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

// Environment settings for the program, and the physical pixels per design unit they give:
// (logical dots per inch x device-pixel ratio) / 120.
using Settings = QList<std::pair<QString, QString>>;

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

} // namespace

class ProgramLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowInPhysicalPixels_data();
    void windowInPhysicalPixels();
};

void ProgramLayoutTest::windowInPhysicalPixels_data() {
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("windowManager");
    const QString off = QStringLiteral("0");
    const auto font = [](int dpi) {
        return std::pair(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    };
    const std::pair<QString, QString> noQtScaling(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), off);
    // Qt's own high-DPI scaling is on unless switched off; a desktop's Xft.dpi has the same
    // effect as QT_FONT_DPI.
    QTest::newRow("120 dpi, Qt's scaling off, ratio 1")
        << Settings{font(120), noQtScaling} << 1.0 << false;
    QTest::newRow("120 dpi, ratio 1.25") << Settings{font(120)} << 1.0 << false;
    QTest::newRow("96 dpi, ratio 1") << Settings{} << 0.8 << false;
    QTest::newRow("144 dpi, ratio 1.5") << Settings{font(144)} << 1.2 << false;
    QTest::newRow("192 dpi, ratio 2") << Settings{font(192)} << 1.6 << false;
    QTest::newRow("130 dpi, ratio 1.354") << Settings{font(130)} << 130.0 / 120.0 << false;
    QTest::newRow("96 dpi, scale factor 1.25")
        << Settings{{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.25")}} << 1.0 << false;
    // A window manager frames the window with its own title bar and borders; what lies inside
    // stays the same.
    QTest::newRow("120 dpi, ratio 1, window manager")
        << Settings{font(120), noQtScaling} << 1.0 << true;
    QTest::newRow("120 dpi, ratio 1.25, window manager") << Settings{font(120)} << 1.0 << true;
}

void ProgramLayoutTest::windowInPhysicalPixels() {
    QFETCH(Settings, settings);
    QFETCH(double, scale);
    QFETCH(bool, windowManager);

    WindowManager manager;
    if (windowManager)
        QVERIFY2(manager.Start(), qPrintable(manager.Output()));
    RunningPanel panel;
    panel.environment().remove(QStringLiteral("QT_FONT_DPI"));
    panel.environment().remove(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"));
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
    const QString saved = QDir::temp().filePath(
        QStringLiteral("ProgramLayoutTest-%1.png")
            .arg(QString::fromLatin1(QTest::currentDataTag())
                     .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("-"))));
    image.save(saved);

    const QPoint client = FindClientOrigin(image, scale);
    QVERIFY2(client.y() > 0, qPrintable(QStringLiteral("no gauge frame in %1").arg(saved)));
    QVERIFY2(std::abs(client.x()) <= 1, qPrintable(QString::number(client.x())));

    // Below the menu bar the creation rule's client area, 816 x 449 design units; the panels'
    // sizes are rounded one by one before the rule adds them up, hence a pixel or two.
    QVERIFY2(std::abs(image.width() - 816 * scale) <= 2,
             qPrintable(QStringLiteral("width %1").arg(image.width())));
    QVERIFY2(std::abs(image.height() - client.y() - 449 * scale) <= 2,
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
        const QRectF rect =
            Scaled(panellayout::Control(QString::fromLatin1(name)), scale).translated(origin);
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
        const QRectF list =
            Scaled(panellayout::Control(QString::fromLatin1(name)), scale).translated(origin);
        const QString fault = CheckBoxFaults(image, list, scale, listBase);
        QVERIFY2(fault.isEmpty(),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), fault)));
    }

    // Text keeps its design size too: "ANIN1", bold at 15 design units, has capitals only, and
    // Liberation Sans's capitals are 0.69 of the character height.
    const QRectF heading =
        Scaled(panellayout::Control(QStringLiteral("Label6")), scale).translated(origin);
    const int ink = InkHeight(image, heading.adjusted(0, -2, 0, 2).toRect());
    QVERIFY2(std::abs(ink - 0.69 * 15 * scale) <= 1.5,
             qPrintable(QStringLiteral("capitals %1 pixels high").arg(ink)));
}

QTEST_GUILESS_MAIN(ProgramLayoutTest)
#include "ProgramLayoutTest.moc"
