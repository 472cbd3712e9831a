// What the window's own controls look like at scale 1.0 and 120 dpi, scanned pixel by pixel: the
// radio group, the status bar, the check lists' boxes and the sliders' tick marks.
#include "FakeDeviceSession.h"
#include "FormControl.h"
#include "WidgetPixels.h"
#include "controls/CheckListBox.h"
#include "controls/RadioGroup.h"
#include "controls/TrackBar.h"
#include "panel/ZentavoMain.h"

#include <QLabel>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// Pixels of text or lines on a light background.
bool IsInk(QRgb pixel) {
    return qGray(pixel) < 128;
}

// The bounding box of the pixels in `area` that differ from `background`.
QRect Marked(const QImage& image, const QRect& area, QRgb background) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool RowDiffers(const QImage& image, int y, int left, int right, QRgb background) {
    for (int x = left; x <= right; ++x) {
        if (image.pixel(x, y) == background)
            return false;
    }
    return true;
}

bool ColumnDiffers(const QImage& image, int x, int top, int bottom, QRgb background) {
    for (int y = top; y <= bottom; ++y) {
        if (image.pixel(x, y) == background)
            return false;
    }
    return true;
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_session.emplace(); }
    void cleanup() { m_session.reset(); }

    void radioGroupCaptionStandsInItsFrame() {
        TForm1 form(1.0, nullptr);
        auto* group = Control<RadioGroup>(form, "SelectBoxTyp");
        const QImage image = GrabbedPixels(*group);
        const QRgb background = image.pixel(group->width() / 2, group->height() / 2);

        // The frame's top line, found right of the caption, where nothing else is drawn.
        const int x = group->width() - 4;
        int line = -1;
        for (int y = 0; y < image.height() && line < 0; ++y) {
            if (image.pixel(x, y) != background)
                line = y;
        }
        QVERIFY2(line > 0, "no frame line at the top");
        // The caption's letters reach above and below the line, and the line stops before them.
        const int captionWidth = group->fontMetrics().horizontalAdvance(group->title());
        const QRect caption(0, 0, captionWidth + group->fontMetrics().height(), line * 2 + 1);
        int inkAbove = 0;
        int inkBelow = 0;
        for (int y = caption.top(); y <= caption.bottom(); ++y) {
            for (int cx = caption.left(); cx <= caption.right(); ++cx) {
                if (IsInk(image.pixel(cx, y)))
                    (y < line ? inkAbove : inkBelow) += 1;
            }
        }
        QVERIFY2(inkAbove > 5 && inkBelow > 5, "the caption is not on the frame line");

        // The four items lie inside the frame, below its line, one under the other at equal steps.
        const auto items = group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(items.size(), 4);
        QVERIFY2(items.front()->y() > line, "the first item overlaps the frame's top line");
        QVERIFY(items.back()->geometry().bottom() < group->height() - 2);
        for (qsizetype i = 1; i < items.size(); ++i) {
            QCOMPARE(items[i]->x(), items[0]->x());
            QCOMPARE(items[i]->y() - items[i - 1]->y(), items[1]->y() - items[0]->y());
        }
    }

    void statusPanelsShowWholeTextSideBySide() {
        TForm1 form(1.0, nullptr);
        auto* bar = Control<QStatusBar>(form, "StatusBar1");
        // A comma's tail is the text's lowest row.
        Control<QLabel>(*bar, "StatusPanel2")->setText(QStringLiteral("Vref=2,5 V"));
        const QImage image = GrabbedPixels(*bar);
        for (int i = 0; i < 3; ++i) {
            const QRect panel =
                Control<QLabel>(*bar, QStringLiteral("StatusPanel%1").arg(i))->geometry();
            const QRgb inside = image.pixel(panel.right() - 3, panel.center().y());
            // The sunken frame: a line along each edge, in another colour than the inside.
            QVERIFY2(RowDiffers(image, panel.top(), panel.left(), panel.right(), inside) &&
                         RowDiffers(image, panel.bottom(), panel.left(), panel.right(), inside) &&
                         ColumnDiffers(image, panel.left(), panel.top(), panel.bottom(), inside) &&
                         ColumnDiffers(image, panel.right(), panel.top(), panel.bottom(), inside),
                     qPrintable(QStringLiteral("panel %1 lacks a frame edge").arg(i)));
            // The text lies wholly inside the frame, its lowest row above the bottom line.
            const QRect ink = Marked(image, panel.adjusted(1, 1, -1, -1), inside);
            QVERIFY2(ink.isValid(), "no text");
            QVERIFY2(ink.bottom() < panel.bottom() - 1,
                     qPrintable(QStringLiteral("panel %1: text down to row %2 of %3")
                                    .arg(i)
                                    .arg(ink.bottom())
                                    .arg(panel.bottom())));
            if (i > 0) {
                // A small separator, as on a classic status bar, not a layout's spacing.
                const QRect before =
                    Control<QLabel>(*bar, QStringLiteral("StatusPanel%1").arg(i - 1))->geometry();
                QCOMPARE(panel.left() - before.right() - 1, 2);
            }
        }
    }

    void checkBoxesHaveFourEdgesAndStandApart() {
        TForm1 form(1.0, nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(Control<QTimer>(form, "Timer1")->isActive());
        auto* list = Control<CheckListBox>(form, "CheckListBox1");
        const QImage image = GrabbedPixels(*list->viewport());
        const QRgb base = list->palette().color(QPalette::Base).rgb();
        QRect previous;
        for (int i = 0; i < list->count(); ++i) {
            const QRect line = list->visualItemRect(list->item(i));
            // The check box is in the line's first square.
            const QRect box = Marked(
                image, QRect(line.left(), line.top(), line.height() + 4, line.height()), base);
            QVERIFY2(box.isValid(), qPrintable(QStringLiteral("D%1 has no check box").arg(i)));
            QVERIFY2(box.top() > line.top() || box.bottom() < line.bottom(),
                     qPrintable(QStringLiteral("D%1's box fills its line").arg(i)));
            QVERIFY2(RowDiffers(image, box.top(), box.left() + 1, box.right() - 1, base) &&
                         RowDiffers(image, box.bottom(), box.left() + 1, box.right() - 1, base) &&
                         ColumnDiffers(image, box.left(), box.top() + 1, box.bottom() - 1, base) &&
                         ColumnDiffers(image, box.right(), box.top() + 1, box.bottom() - 1, base),
                     qPrintable(QStringLiteral("D%1's box lacks an edge").arg(i)));
            if (previous.isValid())
                QVERIFY2(box.top() > previous.bottom() + 1, "two boxes run together");
            previous = box;
        }
    }

    void tickMarksLookTheSameOnBothSliders() {
        TForm1 form(1.0, nullptr);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The first slider gets the keyboard focus from the keyboard.
        auto* first = Control<TrackBar>(form, "TrackBar1");
        auto* second = Control<TrackBar>(form, "TrackBar2");
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        second->setFocus();
        QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(first->hasFocus());
        QCOMPARE(first->size(), second->size());

        // Below the handle there are only the marks.
        QStyleOptionSlider option;
        option.initFrom(first);
        option.orientation = Qt::Horizontal;
        option.minimum = first->minimum();
        option.maximum = first->maximum();
        option.tickPosition = first->tickPosition();
        option.tickInterval = first->tickInterval();
        const QRect handle = first->style()->subControlRect(QStyle::CC_Slider, &option,
                                                            QStyle::SC_SliderHandle, first);
        const QRect marks(0, handle.bottom() + 1, first->width(),
                          first->height() - handle.bottom() - 1);
        const QImage firstMarks = GrabbedPixels(*first).copy(marks);
        const QImage secondMarks = GrabbedPixels(*second).copy(marks);
        QVERIFY2(Marked(secondMarks, secondMarks.rect(), secondMarks.pixel(0, 0)).isValid(),
                 "no tick marks");
        QCOMPARE(firstMarks, secondMarks);
    }

private:
    std::optional<FakeDeviceSession> m_session;
};

QTEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
