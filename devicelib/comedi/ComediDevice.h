// The few libcomedi calls the card needs, behind an interface, so the mapping runs without a
// kernel.
#pragma once

#include <comedilib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::comedi {

// One opened comedi device. Subdevice and channel numbers are the card's; a call on one that
// does not exist fails as libcomedi's would.
class ComediDevice {
public:
    virtual ~ComediDevice() = default;

    // The driver's name of the board, "ni_pcimio" or "comedi_test".
    virtual std::string BoardName() const = 0;
    virtual int SubdeviceCount() const = 0;
    // COMEDI_SUBD_AI, COMEDI_SUBD_AO, COMEDI_SUBD_DIO, ...; -1 for no such subdevice.
    virtual int SubdeviceType(int subdevice) const = 0;
    // SDF_DIFF, SDF_SOFT_CALIBRATED, ...
    virtual unsigned SubdeviceFlags(int subdevice) const = 0;
    virtual int ChannelCount(int subdevice) const = 0;
    virtual lsampl_t MaxData(int subdevice, int channel) const = 0;
    virtual std::vector<comedi_range> Ranges(int subdevice, int channel) const = 0;
    // The card's soft calibration for this channel and range, where it has one.
    virtual std::optional<comedi_polynomial_t>
    SoftCalibration(int subdevice, int channel, int range,
                    comedi_conversion_direction direction) const = 0;

    // Single conversions; false on failure. settleNs > 0 lets the multiplexer settle first,
    // in the kernel (comedi_data_read_delayed): the comedi core refuses kernelWaitLimitNs and
    // more.
    virtual bool Read(int subdevice, int channel, int range, int aref, unsigned settleNs,
                      lsampl_t& data) = 0;
    // Switches the input multiplexer to the channel without a conversion
    // (comedi_data_read_hint), so that a longer settling time can pass outside the kernel.
    virtual bool Select(int subdevice, int channel, int range, int aref) = 0;
    // Sleeps at least this long, whatever signals arrive meanwhile.
    virtual void Settle(unsigned microseconds) = 0;
    // Why the last call failed, as comedi_strerror says it.
    virtual std::string LastError() const = 0;
    virtual bool Write(int subdevice, int channel, int range, int aref, lsampl_t data) = 0;
    // COMEDI_INPUT or COMEDI_OUTPUT.
    virtual bool ConfigureLine(int subdevice, int line, int direction) = 0;
    // comedi_dio_bitfield2: the lines in writeMask take bits, then bits holds every line;
    // bit 0 is line firstLine.
    virtual bool Bitfield(int subdevice, unsigned firstLine, unsigned writeMask,
                          unsigned& bits) = 0;

    // Takes the exclusive advisory lock on the device (flock) that every program on this
    // library takes, so that two of them never drive one card; it goes with the device.
    // 0, or flock's errno: EWOULDBLOCK while another program holds it.
    virtual int Lock() = 0;
    // Who holds the lock, "process 1234 (ZentavoTest)", where that can be found; else empty.
    virtual std::string LockHolder() const = 0;
    // Its process id; -1 where it can't be found.
    virtual int LockHolderProcess() const = 0;
};

// The comedi core refuses a wait instruction of this many nanoseconds or more.
constexpr unsigned kernelWaitLimitNs = 100'000;

struct OpenedDevice {
    std::unique_ptr<ComediDevice> device;
    // The errno of a failed open.
    int error = 0;
};

// The comedi core and its devices.
class ComediSystem {
public:
    virtual ~ComediSystem() = default;
    // The core module is loaded (it makes /proc/comedi).
    virtual bool CoreLoaded() const = 0;
    virtual OpenedDevice Open(const std::string& path) = 0;
};

} // namespace zentavo::comedi
