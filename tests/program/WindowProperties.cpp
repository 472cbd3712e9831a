// Window properties read over an X connection of our own.
#include "WindowProperties.h"

#include "XConnection.h"

#include <cstring>

namespace {

// The property's value whatever its type and format, and its format (8, 16 or 32; 0 if none).
QByteArray Property(WindowId window, const char* name, int* format) {
    *format = 0;
    // Each call opens its own connection, and XConnection's deleter closes it on every return
    // path. xcb_connect hands back an object even when it fails, so the error check tells, not a
    // null test.
    const XConnection connection = ConnectToDisplay();
    if (xcb_connection_has_error(connection.get()))
        return {};
    // InternAtom asks with only_if_exists 0, so the server creates a name it doesn't know yet.
    // XCB_ATOM_NONE here therefore means a failed request, not an unknown name.
    const xcb_atom_t atom = InternAtom(connection.get(), name);
    if (atom == XCB_ATOM_NONE)
        return {};
    // Up to 4 MB, more than any icon set a program sets.
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, window, atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20),
                               nullptr),
        &std::free);
    // A missing property still gets a reply, with type None; a null reply is a failed request,
    // such as a window already gone. Both leave the format at 0, while an existing but empty
    // property keeps its own.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    *format = reply->format;
    // The length is in bytes, whatever the format.
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

QList<quint32> WindowProperty32(WindowId window, const char* name) {
    int format = 0;
    const QByteArray value = Property(window, name, &format);
    QList<quint32> items;
    if (format != 32)
        return items;
    // memcpy, because the byte array promises no alignment for quint32. The bound leaves out a
    // tail shorter than 4 bytes.
    for (qsizetype i = 0; i + 4 <= value.size(); i += 4) {
        quint32 item = 0;
        std::memcpy(&item, value.constData() + i, 4);
        items.append(item);
    }
    return items;
}

QByteArray WindowPropertyBytes(WindowId window, const char* name) {
    int format = 0;
    const QByteArray value = Property(window, name, &format);
    return format == 8 ? value : QByteArray();
}

QStringList WindowPropertyAtoms(WindowId window, const char* name) {
    // Atoms hold for the whole server, so those read over one connection can be named over the
    // next.
    const QList<quint32> atoms = WindowProperty32(window, name);
    QStringList names;
    const XConnection connection = ConnectToDisplay();
    if (xcb_connection_has_error(connection.get()))
        return names;
    for (const quint32 atom : atoms) {
        const XReply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(connection.get(), xcb_get_atom_name(connection.get(), atom),
                                    nullptr),
            &std::free);
        // An atom the server can't name is skipped, so the result may be shorter than the
        // property.
        if (reply) {
            names.append(QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                             xcb_get_atom_name_name_length(reply.get())));
        }
    }
    return names;
}

QList<QImage> WindowIcons(WindowId window) {
    // Width, height, then width x height pixels of 0xAARRGGBB, for each icon in turn.
    const QList<quint32> items = WindowProperty32(window, "_NET_WM_ICON");
    QList<QImage> icons;
    qsizetype at = 0;
    while (at + 2 <= items.size()) {
        const int width = static_cast<int>(items[at]);
        const int height = static_cast<int>(items[at + 1]);
        at += 2;
        // Items 2, 1, p, q make one 2x1 icon: at is 2 after the header, and 2 + 2 fits in 4. The
        // product is taken in qsizetype so that large sizes don't overflow an int. A header that
        // promises too much ends the loop, and the icons before it are kept.
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > items.size())
            break;
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                icon.setPixel(x, y, items[at++]);
        }
        icons.append(icon);
    }
    return icons;
}
