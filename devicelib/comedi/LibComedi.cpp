// The comedi seam on libcomedi: each call is the libcomedi function of the same meaning.
#include "devicelib/comedi/LibComedi.h"

#include "devicelib/CardLock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace zentavo::comedi {

namespace {

// Carries the device and system interfaces over to libcomedi. LibComedi::Open wraps the handle
// from comedi_open in a LibComediDevice, which owns it until its destructor closes it. Conversions
// and line calls turn a negative libcomedi result into false, and LastError then gives the reason.
// The lock and the soft calibration belong to the handle: Lock notes whether it was taken, and the
// calibration file is read when SoftCalibration first needs it.
class LibComediDevice : public ComediDevice {
public:
    explicit LibComediDevice(comedi_t* device) : m_device(device) {}
    ~LibComediDevice() override {
        if (m_calibration != nullptr) {
            comedi_cleanup_calibration(m_calibration);
        }
        // Also released where a child process still shares the open file.
        if (m_locked) {
            ::flock(comedi_fileno(m_device), LOCK_UN);
        }
        // Closing comes last, since unlocking needs the descriptor that comedi_fileno takes from
        // the open handle.
        comedi_close(m_device);
    }
    // A copy would close the same handle and free the same calibration a second time.
    LibComediDevice(const LibComediDevice&) = delete;
    LibComediDevice& operator=(const LibComediDevice&) = delete;

    int SubdeviceCount() const override { return comedi_get_n_subdevices(m_device); }
    int SubdeviceType(int subdevice) const override {
        return comedi_get_subdevice_type(m_device, Unsigned(subdevice));
    }
    unsigned SubdeviceFlags(int subdevice) const override {
        const int flags = comedi_get_subdevice_flags(m_device, Unsigned(subdevice));
        // A failure cast to unsigned would have its high bits set and look like many flags; 0
        // claims none.
        return flags < 0 ? 0U : static_cast<unsigned>(flags);
    }
    int ChannelCount(int subdevice) const override {
        return comedi_get_n_channels(m_device, Unsigned(subdevice));
    }
    lsampl_t MaxData(int subdevice, int channel) const override {
        return comedi_get_maxdata(m_device, Unsigned(subdevice), Unsigned(channel));
    }
    std::vector<comedi_range> Ranges(int subdevice, int channel) const override {
        std::vector<comedi_range> ranges;
        const int count = comedi_get_n_ranges(m_device, Unsigned(subdevice), Unsigned(channel));
        // A failed count is negative, so the loop does not run and the list stays empty.
        for (int range = 0; range < count; ++range) {
            if (const comedi_range* found = comedi_get_range(m_device, Unsigned(subdevice),
                                                             Unsigned(channel), Unsigned(range))) {
                ranges.push_back(*found);
            }
        }
        return ranges;
    }
    std::optional<comedi_polynomial_t>
    SoftCalibration(int subdevice, int channel, int range,
                    comedi_conversion_direction direction) const override {
        // Empty means there is no calibration file that could be read, or, below, no converter for
        // this channel, range and direction.
        if (!LoadCalibration()) {
            return std::nullopt;
        }
        comedi_polynomial_t polynomial{};
        if (comedi_get_softcal_converter(Unsigned(subdevice), Unsigned(channel), Unsigned(range),
                                         direction, m_calibration, &polynomial) < 0) {
            return std::nullopt;
        }
        return polynomial;
    }

    bool Read(int subdevice, int channel, int range, int aref, unsigned settleNs,
              lsampl_t& data) override {
        // The delayed read is three instructions (select, wait, convert); without a settling
        // time one conversion does.
        if (settleNs == 0) {
            return comedi_data_read(m_device, Unsigned(subdevice), Unsigned(channel),
                                    Unsigned(range), Unsigned(aref), &data) >= 0;
        }
        return comedi_data_read_delayed(m_device, Unsigned(subdevice), Unsigned(channel),
                                        Unsigned(range), Unsigned(aref), &data, settleNs) >= 0;
    }
    // Serves settling times too long for the kernel's wait: Select the channel, Settle, then Read
    // it with settleNs 0.
    bool Select(int subdevice, int channel, int range, int aref) override {
        return comedi_data_read_hint(m_device, Unsigned(subdevice), Unsigned(channel),
                                     Unsigned(range), Unsigned(aref)) >= 0;
    }
    // The monotonic clock keeps a change of the system's date from stretching or cutting the wait.
    void Settle(unsigned microseconds) override {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += static_cast<time_t>(microseconds / 1'000'000U);
        until.tv_nsec += static_cast<long>(microseconds % 1'000'000U) * 1000L;
        // Both parts are below one second, so one carry is enough: 700,000,000 ns now plus 500,000
        // microseconds makes 1,200,000,000 ns, which becomes one more second and 200,000,000 ns.
        if (until.tv_nsec >= 1'000'000'000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1'000'000'000L;
        }
        // An absolute end: a signal handler that interrupts the sleep does not shorten it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    std::string BoardName() const override {
        const char* name = comedi_get_board_name(m_device);
        // A std::string must not be built from a null pointer, so a missing name becomes an empty
        // one.
        return name != nullptr ? name : "";
    }
    // The library keeps only its latest error, so ask before making another libcomedi call.
    std::string LastError() const override { return comedi_strerror(comedi_errno()); }
    bool Write(int subdevice, int channel, int range, int aref, lsampl_t data) override {
        return comedi_data_write(m_device, Unsigned(subdevice), Unsigned(channel), Unsigned(range),
                                 Unsigned(aref), data) >= 0;
    }
    bool ConfigureLine(int subdevice, int line, int direction) override {
        return comedi_dio_config(m_device, Unsigned(subdevice), Unsigned(line),
                                 Unsigned(direction)) >= 0;
    }
    bool Bitfield(int subdevice, unsigned firstLine, unsigned writeMask, unsigned& bits) override {
        return comedi_dio_bitfield2(m_device, Unsigned(subdevice), writeMask, &bits, firstLine) >=
               0;
    }

    int Lock() override {
        const int fd = comedi_fileno(m_device);
        // A program the panel starts must not keep the card, nor its lock, open.
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        const int error = TakeCardLock(fd);
        // Remembered only on success, so the destructor does not unlock a lock that was refused.
        m_locked = error == 0;
        return error;
    }
    std::string LockHolder() const override { return CardLockHolder(comedi_fileno(m_device)); }
    int LockHolderProcess() const override {
        return CardLockHolderProcess(comedi_fileno(m_device));
    }

private:
    static unsigned Unsigned(int number) { return static_cast<unsigned>(number); }

    // The calibration file comedi_soft_calibrate wrote for this card, read once when needed.
    bool LoadCalibration() const {
        if (!m_calibrationTried) {
            // Set before the attempt, so a missing or unreadable file is not tried again for each
            // channel and range.
            m_calibrationTried = true;
            if (char* path = comedi_get_default_calibration_path(m_device)) {
                m_calibration = comedi_parse_calibration_file(path);
                // The path is allocated by libcomedi with malloc and belongs to the caller.
                std::free(path);
            }
        }
        return m_calibration != nullptr;
    }

    comedi_t* m_device;
    bool m_locked = false;
    // Mutable because the const SoftCalibration fills both fields on first use.
    mutable bool m_calibrationTried = false;
    mutable comedi_calibration_t* m_calibration = nullptr;
};

} // namespace

bool LibComedi::CoreLoaded() const {
    struct stat status {};
    return ::stat("/proc/comedi", &status) == 0;
}

OpenedDevice LibComedi::Open(const std::string& path) {
    // Cleared so that an old errno is not taken for the reason of this failure; if comedi_open
    // fails without setting one, ENODEV is reported, so a failed open never carries error 0.
    errno = 0;
    comedi_t* device = comedi_open(path.c_str());
    if (device == nullptr) {
        return {nullptr, errno != 0 ? errno : ENODEV};
    }
    // From here the device object owns the handle and closes it.
    return {std::make_unique<LibComediDevice>(device), 0};
}

} // namespace zentavo::comedi
