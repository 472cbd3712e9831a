// A connection of the test's own to the X display, and the atoms it asks for by name.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

struct XDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

using XConnection = std::unique_ptr<xcb_connection_t, XDisconnect>;
// An xcb reply, freed as xcb asks.
template <class T> using XReply = std::unique_ptr<T, decltype(&std::free)>;

// To $DISPLAY; check xcb_connection_has_error before use.
inline XConnection ConnectToDisplay() {
    return XConnection(xcb_connect(nullptr, nullptr));
}

// XCB_ATOM_NONE when the server can't be asked.
inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}
