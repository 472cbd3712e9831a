// A file descriptor with one owner, closed when the owner goes: no close() by hand, none twice.
#pragma once

class OwnedDescriptor {
public:
    // Holds nothing.
    OwnedDescriptor() = default;
    // Takes descriptor over; a negative one (a failed open) is held as nothing.
    explicit OwnedDescriptor(int descriptor);
    ~OwnedDescriptor();
    OwnedDescriptor(OwnedDescriptor&& other) noexcept;
    // Closes what this one held, then takes other's.
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept;
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    // The descriptor, still owned here; -1 when nothing is held.
    int Get() const { return m_descriptor; }
    bool IsOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};
