// The panel's card on a comedi device: its two outputs, twelve-pin banks and two ports.
#pragma once

#include "devicelib/comedi/ComediConfig.h"
#include "devicelib/comedi/ComediDevice.h"
#include "devicelib/comedi/VoltRange.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::comedi {

// Receives what the card has to say while it runs (a failed reading), one line each.
using CardMessage = std::function<void(const std::string& message)>;

// Writes "zentavo-comedi: MESSAGE" on standard error, as every refusal of the library is written.
void MessageToStandardError(const std::string& message);

class ComediCard {
public:
    ComediCard(ComediSystem& system, ComediConfig config,
               CardMessage message = MessageToStandardError);

    // Empty when the comedi core is loaded, else what is missing and how to load it.
    std::optional<std::string> CoreProblem() const;

    // Opens the configured device (default /dev/comedi<selector>) and the ports' devices,
    // each under an exclusive lock, finds the subdevices and sets the digital lines'
    // directions. Empty on success, else "DEVICE: reason" (or, for a configuration with a
    // mistake, its first: "FILE:LINE: reason; ..."); the card is then closed.
    std::optional<std::string> Open(int selector);
    bool IsOpen() const { return !m_devices.empty(); }
    // After an Open refused because another program holds a device of the card: that
    // program's process id, or -1 when it can't be told; else 0.
    int HolderProcess() const { return m_holderProcess; }
    // While open: the board's name and device number, see devicelib/CardSerial.h; else empty.
    std::string SerialNumber() const;
    void Close();

    // What the card lacks but can do without (no analog outputs, no ports), after Open.
    const std::vector<std::string>& Notes() const { return m_notes; }

    bool WriteOutput(int output, double volts);
    // NaN for a reading that fails; the first failure after Open is told to message.
    double ReadInput(std::uint8_t channelCode);
    bool WriteP0(std::uint8_t value);
    std::uint8_t ReadP1();

private:
    struct Port {
        ComediDevice* device = nullptr;
        int subdevice = 0;
        int firstLine = 0;
        // The port's lines that exist; a subdevice may have fewer than eight.
        unsigned mask = 0;
    };
    struct Analog {
        int subdevice = -1;
        unsigned flags = 0;
        // Per channel; empty for a channel without a volt range.
        std::vector<std::optional<Conversion>> conversions;
    };

    std::optional<std::string> OpenDevice(const std::string& path, ComediDevice*& device);
    std::optional<std::string> FindAnalog(int type, const std::optional<int>& configured,
                                          comedi_conversion_direction direction, Analog& analog);
    std::optional<std::string> FindPort(const char* name, const PortSetting& setting, bool output,
                                        std::optional<Port>& port);
    std::optional<std::string> SetDirections();
    std::optional<double> ReadChannel(int channel, int aref);

    ComediSystem& m_system;
    ComediConfig m_config;
    CardMessage m_message;
    std::string m_path;
    int m_selector = 0;
    std::map<std::string, std::unique_ptr<ComediDevice>> m_devices;
    ComediDevice* m_card = nullptr;
    Analog m_input;
    Analog m_output;
    std::optional<Port> m_p0;
    std::optional<Port> m_p1;
    std::vector<std::string> m_notes;
    bool m_readFailureTold = false;
    int m_holderProcess = 0;
};

} // namespace zentavo::comedi
