// The deferred icon: made on first use, once, and the same pixels as the icon it stands for.
#include "controls/DeferredIcon.h"
#include "controls/PixelGridStyle.h"

#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Both sides of a comparison pass through one format, because QImage's == counts images of
// different formats as unequal even where they look alike.
QImage Pixels(const QIcon& icon, QSize size, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A red square with a blue corner, so that a mirrored or scaled copy would differ.
QIcon MarkedIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    // The temporary painter is destroyed at the end of this statement, so painting on the pixmap
    // has ended before the icon takes it.
    QPainter(&pixmap).fillRect(0, 0, 4, 4, Qt::blue);
    return QIcon(pixmap);
}

} // namespace

class DeferredIconTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isMadeOnceOnFirstUse() {
        // Declared before the icon, since the lambda keeps a reference to it: the counter must
        // outlive the icon, the button and the copy.
        int made = 0;
        const QIcon icon = DeferredIcon([&made] {
            ++made;
            return MarkedIcon();
        });
        QToolButton button;
        button.setIcon(icon);
        button.adjustSize();
        // Copied before the first use, so that the count at the end also shows whether a copy
        // makes the icon a second time.
        const QIcon copy = icon;
        // Giving the icon to a button, sizing the button and copying the icon must not run the
        // lambda.
        QCOMPARE(made, 0);
        QVERIFY(!icon.isNull());

        QCOMPARE(Pixels(icon, QSize(16, 16)), Pixels(MarkedIcon(), QSize(16, 16)));
        // A 16x16 pixmap is not enlarged, so asking for 32x32 gives 16x16.
        QCOMPARE(icon.actualSize(QSize(32, 32)), QSize(16, 16));
        QCOMPARE(Pixels(copy, QSize(8, 8)), Pixels(MarkedIcon(), QSize(8, 8)));
        QCOMPARE(Pixels(icon, QSize(16, 16), QIcon::Disabled),
                 Pixels(MarkedIcon(), QSize(16, 16), QIcon::Disabled));
        // Still one after uses at several sizes, in two modes and through the copy.
        QCOMPARE(made, 1);
    }

    void overflowIconsAreTheWrappedStyles_data() {
        QTest::addColumn<int>("standardIcon");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("horizontal, left to right")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::LeftToRight;
        QTest::newRow("horizontal, right to left")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::RightToLeft;
        QTest::newRow("vertical, left to right")
            << int(QStyle::SP_ToolBarVerticalExtensionButton) << Qt::LeftToRight;
    }

    void overflowIconsAreTheWrappedStyles() {
        QFETCH(int, standardIcon);
        QFETCH(Qt::LayoutDirection, direction);
        const auto icon = static_cast<QStyle::StandardPixmap>(standardIcon);
        const QString key = PixelGridStyle::ApplicationStyleKey();
        PixelGridStyle style(key);
        const std::unique_ptr<QStyle> wrapped(QStyleFactory::create(key));
        // No widget is passed below, so the option alone carries the row's direction to both
        // styles.
        QStyleOption option;
        option.direction = direction;

        for (const QSize size : {QSize(8, 8), QSize(16, 16), QSize(32, 32)}) {
            QCOMPARE(Pixels(style.standardIcon(icon, &option, nullptr), size),
                     Pixels(wrapped->standardIcon(icon, &option, nullptr), size));
        }
    }

    // The menu bar's overflow button shows, in a menu bar too narrow for its items, the icon
    // the wrapped style gives it.
    void narrowMenuBarShowsTheOverflowIcon() {
        const QString key = PixelGridStyle::ApplicationStyleKey();
        // Declared before the bar and so destroyed after it: setStyle takes no ownership, and the
        // bar must not outlive its style.
        PixelGridStyle style(key);
        QMenuBar bar;
        bar.setStyle(&style);
        for (const char* text : {"Erste", "Zweite", "Dritte", "Vierte"})
            bar.addAction(QString::fromLatin1(text));
        // Only the width is squeezed; the height stays the hinted one.
        bar.resize(60, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Found by the object name Qt gives it internally; a Qt that names it otherwise fails the
        // next check.
        const auto* button = bar.findChild<QToolButton*>("qt_menubar_ext_button");
        QVERIFY(button != nullptr);
        // Retried while events run, as the button may appear only after the bar is laid out.
        QTRY_VERIFY(button->isVisible());
        const std::unique_ptr<QStyle> wrapped(QStyleFactory::create(key));
        const QSize size = button->iconSize();

        QCOMPARE(Pixels(button->icon(), size),
                 Pixels(wrapped->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr,
                                              &bar),
                        size));
    }
};

QTEST_MAIN(DeferredIconTest)
#include "DeferredIconTest.moc"
