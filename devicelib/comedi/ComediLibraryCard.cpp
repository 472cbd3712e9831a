// The comedi card behind libZentavo.so on comedi: a card the kernel's comedi drives.
//
//   call                          on comedi
//   enableDLLmessages_OstrelInit  1 when the comedi core is loaded (/proc/comedi)
//   InitZentavoDevice             opens /dev/comedi<selector> (or `device`), finds the subdevices,
//                                 sets the ports' line directions; 1 on success
//   IsZentavoInitialized          1 while the device is open
//   DeInitZentavo                 closes it
//   GetUDC, GetADRefVoltage       the configured `vcc` and `vref`; comedi knows neither
//   putDAVolt                     the output's channel, clamped to its range, one conversion
//   getADV                        the pins' channels: one pin against ground, or A minus B
//   SetDigitalPortP0              comedi_dio_bitfield2 on P0's eight lines
//   GetDigitalPortP1              comedi_dio_bitfield2 on P1's eight lines
//
// Every refusal goes to standard error as one line starting "zentavo-comedi: ".
#include "devicelib/Card.h"
#include "devicelib/comedi/ComediCard.h"
#include "devicelib/comedi/LibComedi.h"
#include "devicelib/config/KeyValueFile.h"

#include <cstdio>

namespace zentavo {

namespace {

using namespace zentavo::comedi;

void Complain(const std::string& message) {
    std::fprintf(stderr, "zentavo-comedi: %s\n", message.c_str());
}

ComediConfig LoadConfig() {
    const char* configured = ConfigPathFromEnvironment("ZENTAVO_COMEDI_CONFIG");
    // Messages from the file already say which file and line.
    const auto report = [](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
    };
    return ReadComediConfig(configured != nullptr ? configured : defaultConfigPath,
                            configured != nullptr, report);
}

class ComediLibraryCard final : public Card {
public:
    bool LoadDriver() override {
        const auto problem = m_card.CoreProblem();
        if (problem) {
            Complain(*problem);
        }
        return !problem;
    }

    bool Open(int selector) override {
        const auto problem = m_card.Open(selector);
        if (problem) {
            Complain(*problem);
        }
        for (const auto& note : m_card.Notes()) {
            Complain(note);
        }
        return !problem;
    }
    bool IsReady() override { return m_card.IsOpen(); }
    void Close() override { m_card.Close(); }

    double SupplyVolts() override { return m_config.vcc; }
    double ReferenceVolts() override { return m_config.vref; }

    bool WriteOutput(int output, double volts) override {
        return m_card.WriteOutput(output, volts);
    }
    double ReadInput(std::uint8_t channelCode, double /*seconds*/) override {
        return m_card.ReadInput(channelCode);
    }
    bool WriteP0(std::uint8_t value) override { return m_card.WriteP0(value); }
    std::uint8_t ReadP1() override { return m_card.ReadP1(); }

private:
    ComediConfig m_config = LoadConfig();
    LibComedi m_system;
    ComediCard m_card{m_system, m_config};
};

} // namespace

std::unique_ptr<Card> MakeCard() {
    return std::make_unique<ComediLibraryCard>();
}

} // namespace zentavo
