// The sliders and the digital-output list against the recording device.
#include "FakeDeviceSession.h"
#include "FormControl.h"
#include "controls/CheckListBox.h"
#include "controls/Gauge.h"
#include "controls/RadioGroup.h"
#include "controls/TrackBar.h"
#include "panel/ZentavoMain.h"
#include "support/NumberFormat.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <optional>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

// Shows the window as the program does, waits for the start-up, and forgets its calls.
bool ShowStarted(TForm1& form) {
    form.show();
    // The window must be exposed first, then Timer1 must be running, which is taken as the sign
    // that the start-up is through. If the exposure times out, the second wait is skipped and the
    // result is false.
    const bool started = QTest::qWaitForWindowExposed(&form) && QTest::qWaitFor([&] {
                             return Control<QTimer>(form, "Timer1")->isActive();
                         });
    // Dropped only after both waits, so that a test comparing the complete call list sees nothing
    // of the start-up. The result still has to be checked by the caller, since the calls are
    // cleared after a timeout too.
    fake::ClearCalls();
    return started;
}

} // namespace

// Drives the panel's output controls and compares the library calls they cause, recorded as text
// lines in the order they came. Each test builds its own form as a local, so the form is gone
// before cleanup() ends the session that init() opened. Tests of sliders work on a form that is
// never shown; those that press keys or click in the list go through ShowStarted() first.
class OutputControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row as well, so no row sees the calls or settings of the one before.
    void init() { m_session.emplace(); }
    void cleanup() { m_session.reset(); }

    void sliderPositionGoesToLabelThenOutput_data() {
        QTest::addColumn<int>("slider");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("call");
        // The label follows the decimal separator in force, while the recorded call is expected
        // with a point in every row.
        const QString dot = CurrentDecimalSeparator();
        // One slider position is a tenth of a volt: -100 gives -10 V, 25 gives 2.5 V and 3 gives
        // 0.3 V.
        QTest::newRow("output 1 far left") << 1 << -100 << "-10 V"
                                           << "putDAVolt 1 -10 1";
        QTest::newRow("output 1 far right") << 1 << 100 << "10 V"
                                            << "putDAVolt 1 10 1";
        QTest::newRow("output 1 at 25") << 1 << 25 << "2" + dot + "5 V"
                                        << "putDAVolt 1 2.5 1";
        QTest::newRow("output 2 at 3") << 2 << 3 << "0" + dot + "3 V"
                                       << "putDAVolt 2 0.3 1";
        QTest::newRow("output 2 at -7") << 2 << -7 << "-0" + dot + "7 V"
                                        << "putDAVolt 2 -0.7 1";
        QTest::newRow("output 2 at 0") << 2 << 0 << "0 V"
                                       << "putDAVolt 2 0 1";
    }

    void sliderPositionGoesToLabelThenOutput() {
        QFETCH(int, slider);
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(QString, call);
        TForm1 form(1.0, nullptr);
        TrackBar* bar = slider == 1 ? Control<TrackBar>(form, "TrackBar1")
                                    : Control<TrackBar>(form, "TrackBar2");
        QLabel* valueLabel =
            slider == 1 ? Control<QLabel>(form, "Label2") : Control<QLabel>(form, "Label3");

        bar->setSliderPosition(position);
        // setSliderPosition() does nothing when the slider already stands at the position, as it
        // may in the row for 0. The explicit action makes the notification come in that case too.
        bar->triggerAction(QAbstractSlider::SliderMove);

        QCOMPARE(valueLabel->text(), label);
        // back() on an empty list would be undefined, so this check has to come first. Only the
        // last call is compared, because the two steps above may each notify.
        QVERIFY(!fake::Calls().empty());
        QCOMPARE(QString::fromStdString(fake::Calls().back()), call);
        // The label is expected to be resized to its new text, so a longer value is not cut off.
        QCOMPARE(valueLabel->size(), valueLabel->sizeHint());
    }

    void labelIsSetBeforeTheLibraryIsCalled_data() {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("call");
        QTest::newRow("Aout1") << "TrackBar1"
                               << "Label2"
                               << "putDAVolt 1 -5.5 1";
        QTest::newRow("Aout2") << "TrackBar2"
                               << "Label3"
                               << "putDAVolt 2 -5.5 1";
    }

    void labelIsSetBeforeTheLibraryIsCalled() {
        QFETCH(QString, slider);
        QFETCH(QString, label);
        QFETCH(QString, call);
        TForm1 form(1.0, nullptr);
        auto* const bar = form.findChild<QSlider*>(slider);
        const auto* const valueLabel = form.findChild<QLabel*>(label);
        QVERIFY(bar != nullptr && valueLabel != nullptr);
        QStringList labelDuringCall;
        // The hook reads the label at the moment of the library call. Were the label set after the
        // call, the old text would be noted here.
        fake::Settings().onCall = [&](const std::string&) {
            labelDuringCall << valueLabel->text();
        };
        // As one step of a drag does.
        bar->setSliderPosition(-55);
        // Position -55 is -5.5 V. The list has a single entry, so this also shows that the step
        // made one call.
        QCOMPARE(labelDuringCall, QStringList{"-5" + CurrentDecimalSeparator() + "5 V"});
        QCOMPARE(fake::Calls(), Lines({call.toStdString()}));
    }

    void arrowKeyNotifiesOnPressAndOnRelease_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("call");
        QTest::newRow("right from 0") << 0 << int(Qt::Key_Right) << "putDAVolt 1 0.1 1";
        QTest::newRow("left from 0") << 0 << int(Qt::Key_Left) << "putDAVolt 1 -0.1 1";
        // At the end the position stays, and both notifications still come.
        QTest::newRow("right at the end") << 100 << int(Qt::Key_Right) << "putDAVolt 1 10 1";
        // A page step is two positions, so PageUp goes from 0 to 2, which is 0.2 V.
        QTest::newRow("page key") << 0 << int(Qt::Key_PageUp) << "putDAVolt 1 0.2 1";
    }

    void arrowKeyNotifiesOnPressAndOnRelease() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(QString, call);
        TForm1 form(1.0, nullptr);
        Control<TrackBar>(form, "TrackBar1")->setValue(start);
        // Setting the start position may itself reach the library; only the key's calls are to be
        // counted.
        fake::ClearCalls();

        QTest::keyClick(Control<TrackBar>(form, "TrackBar1"), Qt::Key(key));

        // Two equal lines, one for the press and one for the release, both with the position
        // reached by the press.
        const Lines expected(2, call.toStdString());
        QCOMPARE(fake::Calls(), expected);
    }

    void heldArrowKeyNotifiesOnEachStepAndOnceAtTheEnd() {
        TForm1 form(1.0, nullptr);
        auto* const bar = Control<TrackBar>(form, "TrackBar1");
        bar->setValue(0);
        fake::ClearCalls();
        // A held key, as X delivers it: each repeat is an auto-repeated release and press.
        const auto send = [bar](QEvent::Type type, bool autoRepeat) {
            // Built by hand because QTest::keyClick() cannot mark an event as auto-repeated.
            QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), autoRepeat);
            QCoreApplication::sendEvent(bar, &event);
        };
        send(QEvent::KeyPress, false);
        for (int repeat = 0; repeat < 2; ++repeat) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);

        // The three presses step to 0.1, 0.2 and 0.3 V. The auto-repeated releases add nothing,
        // and the real release at the end repeats 0.3.
        QCOMPARE(fake::Calls(), Lines({"putDAVolt 1 0.1 1", "putDAVolt 1 0.2 1",
                                       "putDAVolt 1 0.3 1", "putDAVolt 1 0.3 1"}));
    }

    void userTicksWriteTheWholePort_data() {
        QTest::addColumn<QList<int>>("toggled");
        QTest::addColumn<Lines>("writes");
        // Item n stands for bit n and all eight start ticked, so the port begins at 255. Without
        // D7 it is 255 - 128 = 127.
        QTest::newRow("untick D7") << QList<int>{7} << Lines{"SetDigitalPortP0 127"};
        QTest::newRow("untick all")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7}
            << Lines{"SetDigitalPortP0 254", "SetDigitalPortP0 252", "SetDigitalPortP0 248",
                     "SetDigitalPortP0 240", "SetDigitalPortP0 224", "SetDigitalPortP0 192",
                     "SetDigitalPortP0 128", "SetDigitalPortP0 0"};
        // The second 0 at the end toggles D0 back on, which takes the port from 0 to 1.
        QTest::newRow("untick all then tick D0")
            << QList<int>{7, 6, 5, 4, 3, 2, 1, 0, 0}
            << Lines{"SetDigitalPortP0 127", "SetDigitalPortP0 63", "SetDigitalPortP0 31",
                     "SetDigitalPortP0 15",  "SetDigitalPortP0 7",  "SetDigitalPortP0 3",
                     "SetDigitalPortP0 1",   "SetDigitalPortP0 0",  "SetDigitalPortP0 1"};
    }

    void userTicksWriteTheWholePort() {
        QFETCH(QList<int>, toggled);
        QFETCH(Lines, writes);
        TForm1 form(1.0, nullptr);
        QVERIFY(ShowStarted(form));

        QListWidget* list = Control<CheckListBox>(form, "CheckListBox1");
        list->setFocus();
        for (int item : toggled) {
            // Space toggles the current item, so the row has to be chosen before the key is sent.
            list->setCurrentRow(item);
            QTest::keyClick(list->viewport(), Qt::Key_Space);
        }
        QCOMPARE(fake::Calls(), writes);
    }

    void quickSecondClickTogglesAgain() {
        TForm1 form(1.0, nullptr);
        QVERIFY(ShowStarted(form));

        QListWidget* list = Control<CheckListBox>(form, "CheckListBox1");
        const QRect line = list->visualItemRect(list->item(7));
        // Half a line height in from the left edge, so that the click lands on the check box and
        // not on the text.
        const QPoint checkBox(line.left() + line.height() / 2, line.center().y());
        // Two clicks within the double-click time reach a widget as press, release, double
        // click, release.
        QWidget* viewport = list->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, checkBox);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, checkBox);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, checkBox,
                                viewport->mapToGlobal(checkBox), Qt::LeftButton, Qt::LeftButton,
                                Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, checkBox);

        // The first click clears D7 (127) and the second sets it again (255). If the double click
        // were ignored, the second write would be absent.
        QCOMPARE(fake::Calls(), Lines({"SetDigitalPortP0 127", "SetDigitalPortP0 255"}));
    }

    void outputsStillReachTheLibraryAfterAFailedStart() {
        // Has to be set before FormShow(), which opens the device.
        fake::Settings().driverResult = 0;
        TForm1 form(1.0, nullptr);
        form.FormShow();
        fake::ClearCalls();
        Control<TrackBar>(form, "TrackBar2")->triggerAction(QAbstractSlider::SliderSingleStepSub);
        Control<CheckListBox>(form, "CheckListBox1")->item(3)->setCheckState(Qt::Unchecked);
        // One step down from 0 is -0.1 V, and clearing D3 leaves 255 - 8 = 247. The item is
        // changed in code here, without key or click, and still causes a write.
        QCOMPARE(fake::Calls(), Lines({"putDAVolt 2 -0.1 1", "SetDigitalPortP0 247"}));
    }

    void programSetMarksOfTheInputListWriteNothing() {
        // Binary 10100101, so the input list gets both set and cleared marks.
        fake::Settings().portP1 = 0xA5;
        TForm1 form(1.0, nullptr);
        form.FormShow();
        fake::ClearCalls();
        // Called directly, so the test does not depend on the timer's interval.
        form.Timer1Timer();
        // Other calls are allowed here. rfind() with position 0 matches only at the start of the
        // line, so a result other than 0 means the call is no write to the output port.
        for (const std::string& call : fake::Calls())
            QVERIFY2(call.rfind("SetDigitalPortP0", 0) != 0, call.c_str());
    }

private:
    std::optional<FakeDeviceSession> m_session;
};

QTEST_MAIN(OutputControlsTest)
#include "OutputControlsTest.moc"
