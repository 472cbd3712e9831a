// Closes an owned descriptor exactly once; a moved-from owner holds nothing.
#include "transports/OwnedDescriptor.h"

#include <unistd.h>
#include <utility>

OwnedDescriptor::OwnedDescriptor(int descriptor) : m_descriptor(descriptor < 0 ? -1 : descriptor) {}

OwnedDescriptor::~OwnedDescriptor() {
    // Linux frees the descriptor even when close reports an error (EINTR included): calling it
    // again could close a descriptor another part of the program has opened since.
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

OwnedDescriptor::OwnedDescriptor(OwnedDescriptor&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}
