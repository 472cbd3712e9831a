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

    // The texts of the error boxes the program showed, in order.
    QStringList boxes;
    MessageBoxRecorder boxRecorder{boxes};
};
