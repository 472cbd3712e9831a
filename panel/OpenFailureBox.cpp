// The error box of a failed device open: its two texts, title and single button.
#include "panel/OpenFailureBox.h"

#include <QMessageBox>
#include <QString>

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

} // namespace

void ShowOpenFailureBox(OpenOutcome outcome) {
    QString text = OpenFailureText(outcome);
    if (text.isEmpty())
        return;
    // Qt breaks lines only at a line feed.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok);
    box.exec();
}
