// One test's worth of recording device: a healthy card, no calls yet, error boxes recorded.
#pragma once

#include "MessageBoxRecorder.h"
#include "RecordingDevice.h"
#include "device/Zentavo.h"

#include <QStringList>

struct FakeDeviceSession {
    FakeDeviceSession() { fake::Reset(); }
    ~FakeDeviceSession() { CloseDevice(); }
    FakeDeviceSession(const FakeDeviceSession&) = delete;
    FakeDeviceSession& operator=(const FakeDeviceSession&) = delete;

    // The card opened as the window's start-up opens it, for tests that poll without the
    // start-up: a card reads nothing before it is opened. Its calls are not kept.
    void OpenCard() {
        OpenDevice(0);
        fake::ClearCalls();
    }

    // The texts of the error boxes the program showed, in order.
    QStringList boxes;
    MessageBoxRecorder boxRecorder{boxes};
};
