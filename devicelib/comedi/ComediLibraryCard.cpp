// The comedi card behind libZentavo.so on comedi: a card the kernel's comedi drives.
//
//   call                          on comedi
//   enableDLLmessages_OstrelInit  1 when the comedi core is loaded (/proc/comedi)
//   InitZentavoDevice             refuses a configuration with a mistake; opens and locks
//                                 /dev/comedi<selector> (or `device`) and the ports' devices,
//                                 finds the subdevices, sets the ports' line directions; 1 on
//                                 success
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

namespace zentavo {

namespace {

using namespace zentavo::comedi;

class ComediLibraryCard final : public Card {
public:
    bool LoadDriver() override {
        const auto problem = m_card.CoreProblem();
        if (problem) {
            MessageToStandardError(*problem);
        }
        return !problem;
    }

    bool Open(int selector) override {
        const auto problem = m_card.Open(selector);
        if (problem) {
            MessageToStandardError(*problem);
        }
        for (const auto& note : m_card.Notes()) {
            MessageToStandardError(note);
        }
        return !problem;
    }
    int HolderProcess() const override { return m_card.HolderProcess(); }
    std::string SerialNumber() const override { return m_card.SerialNumber(); }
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
    ComediConfig m_config = LoadComediConfig();
    LibComedi m_system;
    ComediCard m_card{m_system, m_config, MessageToStandardError};
};

} // namespace

std::unique_ptr<Card> MakeCard() {
    return std::make_unique<ComediLibraryCard>();
}

} // namespace zentavo
