// Drives the card through the self-test's steps and patterns and keeps what it reads.
#include "cli/selftest/MeasureCard.h"

#include "cli/EndingSignalsWaits.h"
#include "contract/ZentavoLibrary.h"
#include "device/InputChannelCode.h"
#include "support/EndingSignals.h"

#include <chrono>
#include <optional>

using zentavo::pinsPerBank;

// Steps the analog outputs and reads every pin at each step; false when stopped.
bool MeasureAnalog(const SelfTestOptions& options, SelfTestMeasurements& measured) {
    const auto settle = std::chrono::milliseconds(options.settleMs);
    std::optional<AnalogOutput> stepped;
    for (const auto& step : measured.steps) {
        if (step.output != stepped) {
            // The other output at 0 V for the whole of this output's steps.
            stepped = step.output;
            const OutputStep other{OtherOutput(step.output), 0.0};
            if (putDAVolt(OutputNumber(other.output), 0.0F, 1) == 0) {
                measured.refusedSteps.push_back(other);
            }
        }
        if (putDAVolt(OutputNumber(step.output), static_cast<float>(step.volts), 1) == 0) {
            measured.refusedSteps.push_back(step);
        }
        if (!SleepUntil(std::chrono::steady_clock::now() + settle)) {
            return false;
        }
        StepReadings readings;
        // A slow card takes a while for each reading: a stop waits for the one under way only,
        // and a step cut short is not judged.
        for (int pin = 0; pin < pinsPerBank; ++pin) {
            const auto index = static_cast<std::size_t>(pin);
            const auto channel = static_cast<std::uint8_t>(pin + 1);
            readings.pinA[index] =
                getADV(1, InputChannelCode(channel, InputMode::SingleEndedSequential));
            if (EndingSignal() != 0) {
                return false;
            }
            readings.pinB[index] =
                getADV(1, InputChannelCode(static_cast<std::uint8_t>(channel + pinsPerBank),
                                           InputMode::SingleEndedSequential));
            if (EndingSignal() != 0) {
                return false;
            }
            readings.differential[index] =
                getADV(1, InputChannelCode(channel, InputMode::Differential));
            if (EndingSignal() != 0) {
                return false;
            }
        }
        measured.readings.push_back(readings);
    }
    return true;
}

// Walks P0 and reads P1 at each pattern; false when stopped.
bool MeasurePorts(const SelfTestOptions& options, SelfTestMeasurements& measured) {
    const auto settle = std::chrono::milliseconds(options.settleMs);
    for (const auto pattern : SelfTestPatterns()) {
        SetDigitalPortP0(pattern);
        if (!SleepUntil(std::chrono::steady_clock::now() + settle)) {
            return false;
        }
        measured.ports.push_back({pattern, GetDigitalPortP1()});
    }
    return true;
}

void RestoreOutputs() {
    putDAVolt(1, 0.0F, 1);
    putDAVolt(2, 0.0F, 1);
    SetDigitalPortP0(255);
}
