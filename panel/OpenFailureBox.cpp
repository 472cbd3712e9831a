// The error box of a failed device open: its two texts, title and single button.
#include "panel/OpenFailureBox.h"

#include "common/EscapedText.h"

#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <fstream>
#include <string>

namespace {

// The program that holds the device, as the box names it: "zentavo-cli (Prozess 21456)".
QString HolderText(int process) {
    if (process <= 0)
        return QStringLiteral("einem anderen Programm");
    std::ifstream commFile("/proc/" + std::to_string(process) + "/comm");
    std::string comm;
    if (!std::getline(commFile, comm) || comm.empty())
        return QStringLiteral("Prozess %1").arg(process);
    // A process names itself: shown as every message shows a text from outside.
    return QStringLiteral("%1 (Prozess %2)")
        .arg(QString::fromStdString(zentavo::EscapedText(comm)))
        .arg(process);
}

// Two lines joined by one carriage return, as the card's users have always read them.
QString OpenFailureText(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::DriverMissing:
        return QStringLiteral(
            "Der Hardware-Zugriffs-Treiber Ostrel.sys/vxd\rkonnte nicht geladen werden !");
    case OpenOutcome::DeviceMissing:
        return QStringLiteral("Gerät wurde nicht gefunden.\rBitte führen Sie ZentavoIni.exe aus");
    case OpenOutcome::DeviceInUse:
        return QStringLiteral("Gerät wird bereits von %1 benutzt.\rBitte beenden Sie zuerst dieses "
                              "Programm")
            .arg(HolderText(DeviceHolderProcess()));
    case OpenOutcome::Opened:
        break;
    }
    return QString();
}

// A dialog box of the panel's, as the window manager is to treat it: a title bar with the close
// button only, transient for the panel (kept on top of it), centred on it, in its font. Without a
// transient parent Qt makes a dialog transient for a hidden window of its own, and a window
// manager then frames it as a window of its own, with minimise and maximise buttons.
// The panel closed while the box waits (its window destroyed from outside) is to end the program
// only after the box's answer: the box is no child of the panel's, and stops being its transient
// as the panel closes, since a window closed takes its transients along.
class PanelMessageBox : public QMessageBox {
public:
    PanelMessageBox(const QString& text, QWidget* panel)
        : QMessageBox(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok,
                      nullptr,
                      Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
          m_panel(panel != nullptr ? panel->window() : nullptr) {
        if (m_panel == nullptr)
            return;
        // A window takes the application's font, not another window's.
        setFont(m_panel->font());
        winId();
        windowHandle()->setTransientParent(m_panel->windowHandle());
    }

protected:
    // A message box sizes itself to its text only when it is shown, after the dialog has placed
    // itself by its size before that; and the box comes up right after the panel is shown,
    // often before the window manager has placed the panel, so it follows the panel's moves.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (m_panel != nullptr) {
            m_panel->installEventFilter(this);
            CentreOnPanel();
        }
    }

    void hideEvent(QHideEvent* event) override {
        if (m_panel != nullptr)
            m_panel->removeEventFilter(this);
        QMessageBox::hideEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            CentreOnPanel();
        else if (event->type() == QEvent::Close)
            windowHandle()->setTransientParent(nullptr);
        return QMessageBox::eventFilter(watched, event);
    }

private:
    // Client area on client area, so that the frames (alike) are centred on each other too.
    void CentreOnPanel() {
        QRect centred(QPoint(), size());
        centred.moveCenter(m_panel->geometry().center());
        setGeometry(centred);
    }

    QPointer<QWidget> m_panel;
};

} // namespace

void ShowOpenFailureBox(OpenOutcome outcome, QWidget* panel) {
    QString text = OpenFailureText(outcome);
    if (text.isEmpty())
        return;
    // Qt breaks lines only at a line feed.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    PanelMessageBox box(text, panel);
    // A program's name is no markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
