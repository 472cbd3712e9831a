// The error box of a failed start-up: what the user sees, and when it comes.
#include "RecordingDevice.h"
#include "device/Zentavo.h"
#include "panel/ZentavoMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QtTest>

#include <string>
#include <vector>

using Lines = std::vector<std::string>;
Q_DECLARE_METATYPE(Lines)

namespace {

// One message box as it stood on the screen, and the device calls made before it appeared.
struct SeenBox {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString text;
    Qt::WindowModality modality = Qt::NonModal;
    Lines callsBefore;
    Qt::WindowFlags flags;
    QFont font;
};

// Notes every message box when it appears and presses its OK button, as a user would.
class BoxWatcher : public QObject {
public:
    BoxWatcher() { QApplication::instance()->installEventFilter(this); }
    ~BoxWatcher() override { QApplication::instance()->removeEventFilter(this); }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    std::vector<SeenBox> seen;
    int hidden = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr)
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Show) {
            SeenBox seenBox{box->windowTitle(),
                            box->icon(),
                            {},
                            box->text(),
                            box->windowModality(),
                            fake::Calls(),
                            box->windowFlags(),
                            box->font()};
            for (const QAbstractButton* button : box->buttons())
                seenBox.buttons << button->text();
            seen.push_back(seenBox);
            QMetaObject::invokeMethod(
                box,
                [box] {
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                        QTest::mouseClick(ok, Qt::LeftButton);
                },
                Qt::QueuedConnection);
        } else if (event->type() == QEvent::Hide) {
            ++hidden;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class OpenFailureBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { fake::Reset(); }
    void cleanup() { CloseDevice(); }

    void failedOpenShowsOneErrorBoxRightAfterTheFailingCall_data() {
        QTest::addColumn<int>("driverResult");
        QTest::addColumn<int>("initResult");
        // The program holding the card, as the library says after a refused initialisation.
        QTest::addColumn<int>("holderProcess");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Lines>("calls");
        QTest::newRow("driver missing")
            << 0 << 1 << 0
            << QStringList{"Der Hardware-Zugriffs-Treiber Ostrel.sys/vxd",
                           "konnte nicht geladen werden !"}
            << Lines{"enableDLLmessages_OstrelInit 0"};
        QTest::newRow("device missing")
            << 1 << 0 << 0
            << QStringList{"Gerät wurde nicht gefunden.", "Bitte führen Sie ZentavoIni.exe aus"}
            << Lines{"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0"};
        // This test's own process stands for the holder: its name is known.
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const QString name = QString::fromUtf8(comm.readAll()).chopped(1);
        const int self = static_cast<int>(QCoreApplication::applicationPid());
        QTest::newRow("device in use")
            << 1 << 0 << self
            << QStringList{QStringLiteral("Gerät wird bereits von %1 (Prozess %2) benutzt.")
                               .arg(name)
                               .arg(self),
                           "Bitte beenden Sie zuerst dieses Programm"}
            << Lines{"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0"};
        QTest::newRow("device in use by a program unknown")
            << 1 << 0 << -1
            << QStringList{"Gerät wird bereits von einem anderen Programm benutzt.",
                           "Bitte beenden Sie zuerst dieses Programm"}
            << Lines{"enableDLLmessages_OstrelInit 0", "InitZentavoDevice 0"};
    }

    void failedOpenShowsOneErrorBoxRightAfterTheFailingCall() {
        QFETCH(int, driverResult);
        QFETCH(int, initResult);
        QFETCH(int, holderProcess);
        QFETCH(QStringList, lines);
        QFETCH(Lines, calls);
        fake::Settings().driverResult = driverResult;
        fake::Settings().initResult = initResult;
        fake::Settings().holderProcess = holderProcess;

        TForm1 form(1.0, nullptr);
        BoxWatcher watcher;
        form.FormShow();

        QCOMPARE(watcher.seen.size(), std::size_t(1));
        const SeenBox& box = watcher.seen.front();
        QCOMPARE(box.title, QStringLiteral("Fehler"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(box.modality, Qt::ApplicationModal);
        // The two lines of the text are two lines on the screen.
        QCOMPARE(box.text.split(u'\n'), lines);
        // Nothing reached the card between the failing call and the box, nor after it.
        QCOMPARE(box.callsBefore, calls);
        QCOMPARE(fake::Calls(), calls);
        // The start-up waited for the user to close the box.
        QCOMPARE(watcher.hidden, 1);
        // A dialog in the panel's font: title bar and close button, nothing to minimise or
        // maximise.
        QCOMPARE(box.flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(box.flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(box.flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box.font, form.font());
        QVERIFY(box.font != QApplication::font());
    }
};

QTEST_MAIN(OpenFailureBoxTest)
#include "OpenFailureBoxTest.moc"
