// One test's worth of recording device: a healthy card, no calls yet, error boxes recorded.
#pragma once

#include "RecordingDevice.h"
#include "device/Zentavo.h"

#include <QStringList>

struct FakeDeviceSession {
    FakeDeviceSession() {
        fake::Reset();
        SetErrorBox([this](const QString& text) { boxes << text; });
    }
    ~FakeDeviceSession() {
        CloseDevice();
        SetErrorBox({});
    }
    FakeDeviceSession(const FakeDeviceSession&) = delete;
    FakeDeviceSession& operator=(const FakeDeviceSession&) = delete;

    // The texts of the error boxes the program showed, in order.
    QStringList boxes;
};
