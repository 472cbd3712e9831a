// The check list's pixels at any device-pixel ratio, and what a new mark repaints.
#include "controls/CheckListBox.h"
#include "WidgetPixels.h"

#include <QEvent>
#include <QPalette>
#include <QRegion>
#include <QtTest>

#include <array>
#include <memory>

namespace {

constexpr int lineHeight = 16;
const QColor listColour(255, 255, 220);
const QColor panelColour(239, 239, 239);

// A list of eight lines D0 to D7 as the panel has them: its own colour, all ticked. Without
// the keyboard focus, which would mark a current line.
CheckListBox* MakeList(QWidget* parent, const QRect& geometry) {
    auto* list = new CheckListBox(parent);
    list->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < 8; ++i) {
        auto* line = new QListWidgetItem(QStringLiteral("D%1").arg(i), list);
        line->setCheckState(Qt::Checked);
    }
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, listColour);
    list->setPalette(palette);
    list->SetItemHeight(lineHeight);
    list->setGeometry(geometry);
    return list;
}

// Records the regions that a widget paints.
class PaintedRegions : public QObject {
public:
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class CheckListBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The test runs at device-pixel ratios 1, 1.25, 1.5 and 2 (QT_SCALE_FACTOR, set by the
    // build). Four lists one logical pixel apart put their edges on every fraction of a device
    // pixel that 1.25 gives.
    void insideOfTheFrameIsTheListsColour() {
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, panelColour);
        window.setPalette(palette);
        window.resize(520, 170);
        std::array<CheckListBox*, 4> lists{};
        for (int i = 0; i < 4; ++i)
            lists[i] = MakeList(&window, QRect(5 + 125 * i + i, 5 + i, 108, 135));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.repaint();
        const QImage pixels = BackingStorePixels(window);
        const qreal ratio = window.devicePixelRatio();
        const int line = std::max(1, qRound(ratio));

        for (const CheckListBox* list : lists) {
            const QRect outer = DeviceRect(list->geometry(), ratio);
            const QString where =
                QStringLiteral("list at %1,%2, ratio %3").arg(list->x()).arg(list->y()).arg(ratio);
            // The frame line among the outermost pixels, and inside it the list's colour along
            // all four edges.
            bool frameLine = false;
            for (int x = outer.right() - line + 1; x <= outer.right(); ++x) {
                const QRgb pixel = pixels.pixel(x, outer.center().y());
                frameLine = frameLine || (pixel != listColour.rgb() && pixel != panelColour.rgb());
            }
            QVERIFY2(frameLine, qPrintable(where + QStringLiteral(": no frame line at the right")));
            const QRect inside = outer.adjusted(line, line, -line, -line);
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                for (int x = inside.left(); x <= inside.right(); ++x) {
                    const bool edge = y == inside.top() || y == inside.bottom() ||
                                      x == inside.left() || x == inside.right();
                    if (edge && pixels.pixel(x, y) != listColour.rgb())
                        QFAIL(qPrintable(where + QStringLiteral(": %1 at %2,%3 inside the frame")
                                                     .arg(QColor(pixels.pixel(x, y)).name())
                                                     .arg(x - inside.left())
                                                     .arg(y - inside.top())));
                }
            }
        }
    }

    // A list whose marks went back and forth shows the same as a list made with its last marks.
    void linesShowTheirCurrentMarks() {
        QWidget window;
        window.resize(260, 150);
        CheckListBox* toggled = MakeList(&window, QRect(5, 5, 108, 135));
        CheckListBox* fresh = MakeList(&window, QRect(130, 5, 108, 135));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const std::array<unsigned, 4> ports = {0x00, 0xAA, 0x55, 0x3C};
        for (const unsigned port : ports) {
            for (int i = 0; i < 8; ++i)
                toggled->item(i)->setCheckState((port >> i) & 1u ? Qt::Checked : Qt::Unchecked);
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 8; ++i)
            fresh->item(i)->setCheckState((ports.back() >> i) & 1u ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(GrabbedPixels(*toggled->viewport()), GrabbedPixels(*fresh->viewport()));
        // The two states look different, or the comparison above would show nothing.
        const QImage before = GrabbedPixels(*fresh->viewport());
        fresh->item(0)->setCheckState(Qt::Checked);
        QVERIFY(GrabbedPixels(*fresh->viewport()) != before);
    }

    // A new mark changes no line's size: the list repaints that line, not all of them.
    void newMarkRepaintsOnlyItsLine() {
        QWidget window;
        window.resize(130, 150);
        CheckListBox* list = MakeList(&window, QRect(5, 5, 108, 135));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        PaintedRegions painted;
        list->viewport()->installEventFilter(&painted);
        list->item(3)->setCheckState(Qt::Unchecked);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        list->viewport()->removeEventFilter(&painted);
        QVERIFY2(!painted.regions.isEmpty(), "the list did not repaint");
        const QRect line = list->visualItemRect(list->item(3));
        for (const QRegion& region : painted.regions)
            QVERIFY2(line.contains(region.boundingRect()),
                     qPrintable(QStringLiteral("repainted %1,%2 %3x%4 for a line at %5,%6 %7x%8")
                                    .arg(region.boundingRect().x())
                                    .arg(region.boundingRect().y())
                                    .arg(region.boundingRect().width())
                                    .arg(region.boundingRect().height())
                                    .arg(line.x())
                                    .arg(line.y())
                                    .arg(line.width())
                                    .arg(line.height())));
    }
};

QTEST_MAIN(CheckListBoxTest)
#include "CheckListBoxTest.moc"
