// Maps the ten device functions' work onto comedi subdevices, channels and digital lines.
#include "devicelib/comedi/ComediCard.h"

#include "common/EscapedText.h"
#include "devicelib/CardLock.h"
#include "devicelib/CardSerial.h"
#include "devicelib/comedi/InputPlan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zentavo::comedi {

namespace {

// A port is handled as one byte, with its first line in bit 0.
constexpr int portLines = 8;

// Turns the errno of a failed open into what the user can do about it. ENOENT means the device
// file itself is absent, ENODEV that the file is there but no board answers behind it; other
// errors keep the system's own text.
std::string OpenProblem(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied: the user must be in the device's group (iocard on Debian: "
               "sudo adduser $USER iocard, then log in again)";
    case ENOENT:
        return "no such device: load the card's driver (sudo modprobe DRIVER), or attach a "
               "legacy board with comedi_config";
    case ENODEV:
        return "no board attached to it: load the card's driver, or attach a legacy board "
               "with comedi_config";
    default:
        return std::string("cannot open: ") + std::strerror(error);
    }
}

// The lowest-numbered subdevice of the type wins, so a card with several of them needs the
// configuration to name a later one. -1 means there is none.
int FindSubdevice(const ComediDevice& device, int type) {
    for (int subdevice = 0; subdevice < device.SubdeviceCount(); ++subdevice) {
        if (device.SubdeviceType(subdevice) == type) {
            return subdevice;
        }
    }
    return -1;
}

const char* TypeName(int type) {
    switch (type) {
    case COMEDI_SUBD_AI:
        return "analog input";
    case COMEDI_SUBD_AO:
        return "analog output";
    default:
        return "digital";
    }
}

} // namespace

void MessageToStandardError(const std::string& message) {
    std::fprintf(stderr, "zentavo-comedi: %s\n", EscapedText(message).c_str());
}

ComediCard::ComediCard(ComediSystem& system, ComediConfig config, CardMessage message)
    : m_system(system), m_config(std::move(config)), m_message(std::move(message)) {}

// An empty result means no problem, here and in the other methods that return optional text.
std::optional<std::string> ComediCard::CoreProblem() const {
    if (m_system.CoreLoaded()) {
        return std::nullopt;
    }
    return "the comedi core is not loaded (no /proc/comedi): sudo modprobe comedi, and the "
           "card's driver";
}

// Each step runs only while no earlier one has reported a problem, and a problem closes everything
// again, so the card ends up either wholly set up or closed. Line directions come last: they need
// both ports, and a configuration refused by an earlier step has then changed no line's direction.
std::optional<std::string> ComediCard::Open(int selector) {
    Close();
    // Reset here and not in Close(), which also runs after a failed step: the process found
    // holding the device must still be known then.
    m_holderProcess = 0;
    if (!m_config.mistakes.empty()) {
        // The rest of the file's messages follow as notes, so each is said once.
        m_notes.assign(m_config.mistakes.begin() + 1, m_config.mistakes.end());
        return m_config.mistakes.front() +
               "; the card stays closed until its configuration has no mistake";
    }
    m_selector = selector;
    // Selector 0 gives /dev/comedi0. A configured device replaces that path, and the selector then
    // serves only the serial number.
    m_path = m_config.device.empty() ? "/dev/comedi" + std::to_string(selector) : m_config.device;
    auto problem = OpenDevice(m_path, m_card);
    if (!problem) {
        problem = FindAnalog(COMEDI_SUBD_AI, m_config.analogInput, COMEDI_TO_PHYSICAL, m_input);
    }
    if (!problem) {
        problem = FindAnalog(COMEDI_SUBD_AO, m_config.analogOutput, COMEDI_FROM_PHYSICAL, m_output);
    }
    // conversions has one entry per channel, so this check lets WriteOutput() index it without
    // another: with 2 channels, 0 and 1 pass and 2 is refused. A card without analog outputs skips
    // the check.
    for (std::size_t output = 0; !problem && m_output.subdevice >= 0 && output < 2; ++output) {
        const int channel = m_config.outputs[output];
        if (channel >= static_cast<int>(m_output.conversions.size())) {
            problem = m_path + ": output " + std::to_string(output + 1) + "'s channel " +
                      std::to_string(channel) + " is beyond the analog output subdevice's " +
                      std::to_string(m_output.conversions.size()) + " channels";
        }
    }
    if (!problem) {
        problem = FindPort("p0", m_config.p0, true, m_p0);
    }
    if (!problem) {
        problem = FindPort("p1", m_config.p1, false, m_p1);
    }
    if (!problem) {
        problem = SetDirections();
    }
    // Close() also drops the notes gathered so far, so the caller gets just the returned problem.
    if (problem) {
        Close();
    }
    return problem;
}

// The path and selector outlive Close(), so whether the card is open decides if there is a serial
// number.
std::string ComediCard::SerialNumber() const {
    return IsOpen() ? ComediCardSerial(m_card->BoardName(), m_path, m_selector) : std::string();
}

// m_card and the ports point into devices that m_devices owns, so they are cleared before the map
// is emptied. Resetting m_readFailureTold lets a failing reading be reported again after the next
// open.
void ComediCard::Close() {
    m_p0.reset();
    m_p1.reset();
    m_input = {};
    m_output = {};
    m_card = nullptr;
    m_devices.clear();
    m_notes.clear();
    m_readFailureTold = false;
}

// A path that is already open is reused, so a port on the card's own device shares its lock and
// doesn't ask for a second one. Paths are compared as text. A device enters the map only once it
// is locked; one that can't be locked goes away with the local result.
std::optional<std::string> ComediCard::OpenDevice(const std::string& path, ComediDevice*& device) {
    if (auto found = m_devices.find(path); found != m_devices.end()) {
        device = found->second.get();
        return std::nullopt;
    }
    auto opened = m_system.Open(path);
    if (!opened.device) {
        return path + ": " + OpenProblem(opened.error);
    }
    // EWOULDBLOCK means somebody else holds the lock, so the message can name the holder; other
    // errors are failures of locking itself.
    if (const int error = opened.device->Lock(); error == EWOULDBLOCK) {
        m_holderProcess = opened.device->LockHolderProcess();
        return CardInUseMessage(path, opened.device->LockHolder());
    } else if (error != 0) {
        return path + ": cannot lock: " + std::strerror(error);
    }
    // Taken before the move: ownership passes to the map, but the device stays at the same
    // address.
    device = opened.device.get();
    m_devices.emplace(path, std::move(opened.device));
    return std::nullopt;
}

// Fills analog with the subdevice, its flags and one conversion per channel. A configured
// subdevice must be of the right type; without one the first that fits is taken.
std::optional<std::string> ComediCard::FindAnalog(int type, const std::optional<int>& configured,
                                                  comedi_conversion_direction direction,
                                                  Analog& analog) {
    const int subdevice = configured.value_or(FindSubdevice(*m_card, type));
    if (configured && m_card->SubdeviceType(subdevice) != type) {
        return m_path + ": subdevice " + std::to_string(subdevice) + " is no " + TypeName(type) +
               " subdevice";
    }
    // Having no inputs refuses the card, while having no outputs only leaves a note: m_output
    // stays as Close() left it, and the inputs and digital lines still work.
    if (subdevice < 0) {
        if (type == COMEDI_SUBD_AI) {
            return m_path + ": the card has no analog input subdevice";
        }
        m_notes.push_back(m_path + ": the card has no analog outputs; putDAVolt does nothing");
        return std::nullopt;
    }
    analog.subdevice = subdevice;
    analog.flags = m_card->SubdeviceFlags(subdevice);
    const bool calibrated = (analog.flags & SDF_SOFT_CALIBRATED) != 0;
    bool calibrationMissing = false;
    for (int channel = 0; channel < m_card->ChannelCount(subdevice); ++channel) {
        const auto ranges = m_card->Ranges(subdevice, channel);
        const auto range = ChooseVoltRange(ranges);
        if (!range) {
            // The empty entry holds the channel's place, so that an index into conversions is
            // still the channel number. Reading or writing such a channel fails later, not the
            // open.
            analog.conversions.emplace_back();
            continue;
        }
        Conversion conversion;
        conversion.rangeIndex = *range;
        conversion.range = ranges[static_cast<std::size_t>(*range)];
        conversion.maxData = m_card->MaxData(subdevice, channel);
        // Only the polynomial for the direction in use is fetched: to volts for inputs, from volts
        // for outputs. One channel without it is enough for the note, which is written once for
        // the whole subdevice.
        if (calibrated) {
            auto polynomial = m_card->SoftCalibration(subdevice, channel, *range, direction);
            calibrationMissing = calibrationMissing || !polynomial;
            (direction == COMEDI_TO_PHYSICAL ? conversion.toVolts : conversion.fromVolts) =
                polynomial;
        }
        analog.conversions.push_back(conversion);
    }
    if (calibrationMissing) {
        m_notes.push_back(m_path + ": no soft calibration for the " + TypeName(type) +
                          " subdevice (run comedi_soft_calibrate); its values are uncalibrated");
    }
    return std::nullopt;
}

// A port set to None stays empty without a message. If the search finds no lines, a note is left
// and the card still opens, but configured lines that don't fit are a problem that refuses it.
std::optional<std::string> ComediCard::FindPort(const char* name, const PortSetting& setting,
                                                bool output, std::optional<Port>& port) {
    PortLines lines = setting.lines;
    if (setting.kind == PortSetting::Kind::None) {
        return std::nullopt;
    }
    if (setting.kind == PortSetting::Kind::Find) {
        const int dio = FindSubdevice(*m_card, COMEDI_SUBD_DIO);
        const int fixed = FindSubdevice(*m_card, output ? COMEDI_SUBD_DO : COMEDI_SUBD_DI);
        // P0 on the first lines of the digital subdevice, P1 on the next eight if it has them.
        if (dio >= 0 && (output || m_card->ChannelCount(dio) >= 2 * portLines)) {
            lines = {"", dio, output ? 0 : portLines};
        } else if (fixed >= 0) {
            lines = {"", fixed, 0};
        } else {
            m_notes.push_back(m_path + ": no digital lines found for port " + name +
                              "; configure " + name + " = [DEVICE] SUBDEVICE:FIRST_LINE");
            return std::nullopt;
        }
    }
    // An empty device name means the card's own, which OpenDevice() then finds already open.
    const std::string path = lines.device.empty() ? m_path : lines.device;
    ComediDevice* device = nullptr;
    if (auto problem = OpenDevice(path, device)) {
        return problem;
    }
    const int type = device->SubdeviceType(lines.subdevice);
    const int wanted = output ? COMEDI_SUBD_DO : COMEDI_SUBD_DI;
    // Configurable lines serve either port, since SetDirections() can turn them; fixed ones must
    // already point the right way.
    if (type != COMEDI_SUBD_DIO && type != wanted) {
        return path + ": subdevice " + std::to_string(lines.subdevice) + " has no digital " +
               (output ? "output" : "input") + " lines for port " + name;
    }
    const int count = device->ChannelCount(lines.subdevice) - lines.firstLine;
    if (count <= 0) {
        return path + ": subdevice " + std::to_string(lines.subdevice) + " has no line " +
               std::to_string(lines.firstLine) + " for port " + name;
    }
    port = Port{device, lines.subdevice, lines.firstLine, (1U << std::min(count, portLines)) - 1U};
    return std::nullopt;
}

std::optional<std::string> ComediCard::SetDirections() {
    const auto configure = [&](const Port& port, int direction,
                               const std::optional<Port>& keep) -> std::optional<std::string> {
        // Fixed input or output lines have no direction to set.
        if (port.device->SubdeviceType(port.subdevice) != COMEDI_SUBD_DIO) {
            return std::nullopt;
        }
        for (int bit = 0; bit < portLines; ++bit) {
            const int line = port.firstLine + bit;
            // P1 on P0's own lines reads back what P0 wrote: those lines stay outputs.
            const bool keptOutput = keep && keep->device == port.device &&
                                    keep->subdevice == port.subdevice && line >= keep->firstLine &&
                                    line < keep->firstLine + portLines &&
                                    (keep->mask >> (line - keep->firstLine) & 1U) != 0;
            if ((port.mask >> bit & 1U) == 0 || keptOutput) {
                continue;
            }
            if (!port.device->ConfigureLine(port.subdevice, line, direction)) {
                return "cannot make line " + std::to_string(line) + " of subdevice " +
                       std::to_string(port.subdevice) + " an " +
                       (direction == COMEDI_OUTPUT ? "output" : "input");
            }
        }
        return std::nullopt;
    };
    if (m_p0) {
        if (auto problem = configure(*m_p0, COMEDI_OUTPUT, std::nullopt)) {
            return m_path + ": " + *problem;
        }
    }
    // P0 is handed over as the port to keep, so that its lines aren't turned back into inputs.
    if (m_p1) {
        if (auto problem = configure(*m_p1, COMEDI_INPUT, m_p0)) {
            return m_path + ": " + *problem;
        }
    }
    return std::nullopt;
}

// False means nothing was set: a closed card, no analog outputs, an output other than 1 or 2, NaN,
// an output without a channel, a channel without a usable range, or a failed write.
bool ComediCard::WriteOutput(int output, double volts) {
    if (!IsOpen() || m_output.subdevice < 0 || (output != 1 && output != 2) || std::isnan(volts)) {
        return false;
    }
    const int channel = m_config.outputs[static_cast<std::size_t>(output - 1)];
    if (channel == noChannel) {
        return false;
    }
    const auto& conversion = m_output.conversions[static_cast<std::size_t>(channel)];
    if (!conversion) {
        return false;
    }
    // The range index and the raw value must come from the same conversion, because the same raw
    // value means another voltage in another range.
    return m_card->Write(m_output.subdevice, channel, conversion->rangeIndex, AREF_GROUND,
                         FromVolts(volts, *conversion));
}

// The channel must lie within conversions, which isn't checked here; ReadInput() gives PlanInput()
// the channel count for its choice. An empty result means the reading failed.
std::optional<double> ComediCard::ReadChannel(int channel, int aref) {
    const auto& conversion = m_input.conversions[static_cast<std::size_t>(channel)];
    if (!conversion) {
        return std::nullopt;
    }
    const int subdevice = m_input.subdevice;
    const int range = conversion->rangeIndex;
    const unsigned settleNs = m_config.settlingUs * 1000U;
    lsampl_t data = 0;
    // Below the core's limit the kernel waits between switching and converting; above it the
    // channel is switched, this thread sleeps, and the channel is converted.
    bool read = false;
    if (settleNs < kernelWaitLimitNs) {
        read = m_card->Read(subdevice, channel, range, aref, settleNs, data);
    } else if (m_card->Select(subdevice, channel, range, aref)) {
        m_card->Settle(m_config.settlingUs);
        // The wait is already over, so the conversion asks for none: the channel was selected
        // before the sleep and has settled on this input.
        read = m_card->Read(subdevice, channel, range, aref, 0, data);
    }
    if (!read) {
        // Readings can come many times a second, so only the first failure is told; the flag lasts
        // until Close().
        if (!m_readFailureTold) {
            m_readFailureTold = true;
            m_message(m_path + ": reading channel " + std::to_string(channel) + " of subdevice " +
                      std::to_string(subdevice) + " failed: " + m_card->LastError() +
                      "; a failed reading is NaN (said once until the card is opened again)");
        }
        return std::nullopt;
    }
    return ToVolts(data, *conversion);
}

// PlanInput() turns the channel code into one of five ways to read, using the configuration, the
// channel count and whether the subdevice can measure differentially. A closed card and a failed
// reading both give NaN, which can't be taken for a real 0 V.
double ComediCard::ReadInput(std::uint8_t channelCode) {
    const double nan = std::nan("");
    if (!IsOpen()) {
        return nan;
    }
    const auto plan = PlanInput(channelCode, m_config, static_cast<int>(m_input.conversions.size()),
                                (m_input.flags & SDF_DIFF) != 0);
    // Cards without a ground reference measure single-ended inputs against their common.
    const int groundReference =
        (m_input.flags & SDF_GROUND) == 0 && (m_input.flags & SDF_COMMON) != 0 ? AREF_COMMON
                                                                               : AREF_GROUND;
    std::optional<double> volts;
    switch (plan.kind) {
    case InputPlan::Kind::Zero:
        return 0.0;
    case InputPlan::Kind::Nan:
        return nan;
    case InputPlan::Kind::Ground:
        volts = ReadChannel(plan.channel, groundReference);
        break;
    case InputPlan::Kind::Differential:
        volts = ReadChannel(plan.channel, AREF_DIFF);
        break;
    case InputPlan::Kind::Subtract:
        // Two single-ended readings, one after the other, stand in for a differential one: 3.0 V
        // and 1.25 V give 1.75 V. If either fails, volts stays empty and the result is NaN, never
        // one pin's voltage alone.
        if (const auto plus = ReadChannel(plan.channel, groundReference)) {
            if (const auto minus = ReadChannel(plan.minusChannel, groundReference)) {
                volts = *plus - *minus;
            }
        }
        break;
    }
    return volts.value_or(nan);
}

bool ComediCard::WriteP0(std::uint8_t value) {
    if (!IsOpen() || !m_p0) {
        return false;
    }
    // Bits without a line in the port are dropped: with mask 0x0F, a value of 0xA5 sends 0x05. It
    // is a variable of its own because Bitfield() also hands the lines' state back through it.
    unsigned bits = value & m_p0->mask;
    return m_p0->device->Bitfield(m_p0->subdevice, static_cast<unsigned>(m_p0->firstLine),
                                  m_p0->mask, bits);
}

std::uint8_t ComediCard::ReadP1() {
    unsigned bits = 0;
    // The write mask of 0 makes this a pure read, so P1 can share P0's lines without changing
    // them. A closed card, a missing port or a failed read gives 0, the same as all lines low.
    if (!IsOpen() || !m_p1 ||
        !m_p1->device->Bitfield(m_p1->subdevice, static_cast<unsigned>(m_p1->firstLine), 0U,
                                bits)) {
        return 0;
    }
    return static_cast<std::uint8_t>(bits & m_p1->mask);
}

} // namespace zentavo::comedi
