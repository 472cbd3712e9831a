// The menu bar by keyboard: Alt and F10 highlight "Ende", Enter runs it, Esc or the key again
// leaves; what the user sees of it in pixels.
#include "FakeDeviceSession.h"
#include "FormControl.h"
#include "WidgetPixels.h"
#include "controls/PixelGridStyle.h"
#include "controls/TrackBar.h"
#include "panel/ZentavoMain.h"

#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// The menu bar item's area, and how many of its pixels show the highlight and the text on it.
struct ItemLook {
    int area = 0;
    int highlight = 0;
    int highlightedText = 0;
};

ItemLook LookOf(QMenuBar& bar, QAction* action) {
    const QImage image = GrabbedPixels(bar);
    const QRect item = bar.actionGeometry(action);
    const QRgb highlight = bar.palette().color(QPalette::Highlight).rgb();
    const QRgb highlightedText = bar.palette().color(QPalette::HighlightedText).rgb();
    ItemLook look;
    for (int y = item.top(); y <= item.bottom(); ++y) {
        for (int x = item.left(); x <= item.right(); ++x) {
            ++look.area;
            look.highlight += image.pixel(x, y) == highlight ? 1 : 0;
            look.highlightedText += image.pixel(x, y) == highlightedText ? 1 : 0;
        }
    }
    return look;
}

// Pressed and released at the window, as the platform delivers a key.
void Press(QWidget& window, Qt::Key key) {
    QTest::keyClick(window.windowHandle(), key);
}

} // namespace

class MenuKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The highlight is the application style's, as the program sets it.
    void initTestCase() {
        QApplication::setStyle(new PixelGridStyle(PixelGridStyle::ApplicationStyleKey()));
    }
    void init() {
        m_session.emplace();
        m_form.emplace(1.0, nullptr);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(&*m_form));
        // The keyboard starts on a control, as after a click on a slider.
        m_slider = Control<TrackBar>(*m_form, "TrackBar1");
        m_slider->setFocus();
        QTRY_VERIFY(m_slider->hasFocus());
        m_bar = Control<QMenuBar>(*m_form, "MainMenu1");
        m_ende = Control<QAction>(*m_form, "Ende1");
    }
    void cleanup() {
        m_form.reset();
        m_session.reset();
    }

    void keyHighlightsTheFirstMenu_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Alt") << Qt::Key_Alt;
        QTest::newRow("F10") << Qt::Key_F10;
    }

    void keyHighlightsTheFirstMenu() {
        QFETCH(Qt::Key, key);
        const ItemLook before = LookOf(*m_bar, m_ende);
        QCOMPARE(m_bar->activeAction(), nullptr);
        QCOMPARE(before.highlight, 0);

        Press(*m_form, key);
        QCOMPARE(m_bar->activeAction(), m_ende);
        QVERIFY(m_bar->hasFocus());
        // Most of the item is the highlight colour, and the caption stands on it in the
        // highlighted text's colour.
        const ItemLook after = LookOf(*m_bar, m_ende);
        QVERIFY2(after.highlight > after.area / 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(after.highlight).arg(after.area)));
        QVERIFY(after.highlightedText > 0);
        QCOMPARE(m_ende->text(), QStringLiteral("Ende"));
    }

    void keyLeavesTheMenuBar_data() {
        QTest::addColumn<Qt::Key>("enterKey");
        QTest::addColumn<Qt::Key>("leaveKey");
        const std::pair<const char*, Qt::Key> keys[] = {{"Alt", Qt::Key_Alt}, {"F10", Qt::Key_F10}};
        for (const auto& [enterName, enterKey] : keys) {
            QTest::addRow("%s, then Esc", enterName) << enterKey << Qt::Key_Escape;
            for (const auto& [leaveName, leaveKey] : keys)
                QTest::addRow("%s, then %s", enterName, leaveName) << enterKey << leaveKey;
        }
    }

    // The highlight goes, the keyboard is back on the control it was on, and nothing ran.
    void keyLeavesTheMenuBar() {
        QFETCH(Qt::Key, enterKey);
        QFETCH(Qt::Key, leaveKey);
        const QSignalSpy triggered(m_ende, &QAction::triggered);
        Press(*m_form, enterKey);
        QCOMPARE(m_bar->activeAction(), m_ende);

        Press(*m_form, leaveKey);
        QCOMPARE(m_bar->activeAction(), nullptr);
        QCOMPARE(LookOf(*m_bar, m_ende).highlight, 0);
        QVERIFY(m_slider->hasFocus());
        QCOMPARE(triggered.count(), 0);
        QVERIFY(m_form->isVisible());
    }

    void enterRunsEnde_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Qt::Key>("enter");
        QTest::newRow("Alt, Return") << Qt::Key_Alt << Qt::Key_Return;
        QTest::newRow("F10, Return") << Qt::Key_F10 << Qt::Key_Return;
        QTest::newRow("F10, keypad Enter") << Qt::Key_F10 << Qt::Key_Enter;
    }

    // "Ende" runs once and ends the event loop, as the program's end.
    void enterRunsEnde() {
        QFETCH(Qt::Key, key);
        QFETCH(Qt::Key, enter);
        const QSignalSpy triggered(m_ende, &QAction::triggered);
        QTimer::singleShot(0, m_form.operator->(), [&] {
            Press(*m_form, key);
            Press(*m_form, enter);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(triggered.count(), 1);
    }

private:
    std::optional<FakeDeviceSession> m_session;
    std::optional<TForm1> m_form;
    TrackBar* m_slider = nullptr;
    QMenuBar* m_bar = nullptr;
    QAction* m_ende = nullptr;
};

QTEST_MAIN(MenuKeysTest)
#include "MenuKeysTest.moc"
