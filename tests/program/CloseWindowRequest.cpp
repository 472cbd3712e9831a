// The WM_PROTOCOLS client message, sent over a connection of our own.
#include "CloseWindowRequest.h"

#include "XConnection.h"

// Connects to the display, looks up the two atoms, and sends the window one client message,
// returning false as soon as a step fails.
bool RequestWindowClose(WindowId window) {
    const XConnection connection = ConnectToDisplay();
    if (xcb_connection_has_error(connection.get()))
        return false;
    const xcb_atom_t protocols = InternAtom(connection.get(), "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = InternAtom(connection.get(), "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
        return false;

    // X sends exactly 32 bytes for any event.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The checked form keeps an error for this request, such as a window that no longer exists,
    // for xcb_request_check to collect.
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
    // This waits for the server's verdict. Null means that the event was accepted, not that the
    // window has closed.
    const XReply<xcb_generic_error_t> error(
        xcb_request_check(connection.get(), sent), &std::free);
    return error == nullptr;
}
