// The device connection and its two error boxes.
#include "device/Zentavo.h"

#include "device/ZentavoLibrary.h"

#include <QMessageBox>

bool DeviceOpened = false;

const QString DriverMissingMessage =
    QStringLiteral("Der Hardware-Zugriffs-Treiber Ostrel.sys/vxd\rkonnte nicht geladen werden !");
const QString DeviceMissingMessage =
    QStringLiteral("Gerät wurde nicht gefunden.\rBitte führen Sie ZentavoIni.exe aus");

namespace {

ErrorBox errorBox;

void ShowErrorBox(const QString& text) {
    if (errorBox) {
        errorBox(text);
        return;
    }
    // The carriage return separates the two lines; Qt breaks lines only at a line feed.
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), shown, QMessageBox::Ok);
    box.exec();
}

} // namespace

void SetErrorBox(ErrorBox box) {
    errorBox = std::move(box);
}

bool OpenDevice(std::uint16_t selector) {
    CloseDevice();
    if (enableDLLmessages_OstrelInit(0) == 0) {
        ShowErrorBox(DriverMissingMessage);
        return false;
    }
    const int initialised = InitZentavoDevice(selector);
    DeviceOpened = true;
    if (initialised == 0) {
        ShowErrorBox(DeviceMissingMessage);
        return false;
    }
    return true;
}

bool IsDeviceReady() {
    return DeviceOpened && IsZentavoInitialized() != 0;
}

void CloseDevice() {
    if (DeviceOpened)
        DeInitZentavo();
    DeviceOpened = false;
}
