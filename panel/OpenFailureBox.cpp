// The error box of a failed device open: its two texts, title and single button.
#include "panel/OpenFailureBox.h"

#include <QEvent>
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace {

// Two lines joined by one carriage return, as the card's users have always read them.
QString OpenFailureText(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::DriverMissing:
        return QStringLiteral(
            "Der Hardware-Zugriffs-Treiber Ostrel.sys/vxd\rkonnte nicht geladen werden !");
    case OpenOutcome::DeviceMissing:
        return QStringLiteral("Gerät wurde nicht gefunden.\rBitte führen Sie ZentavoIni.exe aus");
    case OpenOutcome::Opened:
        break;
    }
    return QString();
}

// Centred on its parent, client area on client area, so that the frames (alike) are centred on
// each other too. A message box sizes itself to its text only when it is shown, after the dialog
// has placed itself by its size before that; and the box comes up right after the panel is
// shown, often before the window manager has placed the panel, so it follows the panel's move.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (QWidget* parent = parentWidget()) {
            parent->window()->installEventFilter(this);
            CentreOnParent();
        }
    }

    void hideEvent(QHideEvent* event) override {
        if (QWidget* parent = parentWidget())
            parent->window()->removeEventFilter(this);
        QMessageBox::hideEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            CentreOnParent();
        return QMessageBox::eventFilter(watched, event);
    }

private:
    void CentreOnParent() {
        QRect centred(QPoint(), size());
        centred.moveCenter(parentWidget()->window()->geometry().center());
        setGeometry(centred);
    }
};

} // namespace

void ShowOpenFailureBox(OpenOutcome outcome, QWidget* panel) {
    QString text = OpenFailureText(outcome);
    if (text.isEmpty())
        return;
    // Qt breaks lines only at a line feed.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A dialog box, as the window manager is to treat it: a title bar with the close button
    // only. Its parent makes it the panel's transient (kept on top of it, centred on it);
    // without one, Qt makes it transient for a hidden window of its own, and a window manager
    // then frames it as a window of its own, with minimise and maximise buttons.
    CentredMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok,
                          panel,
                          Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A window takes the application's font, not its parent's.
    if (panel != nullptr)
        box.setFont(panel->font());
    box.exec();
}
