// Watches DestroyNotify for the program's own top-level windows.
#include "panel/DestroyNotifyFilter.h"

#include <QApplication>
#include <QWidget>

#include <xcb/xcb.h>

bool DestroyNotifyFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent; a real destruction comes from the server.
    if (event->response_type != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // A window Qt destroyed itself belongs to no widget any more, or the widget has a new one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->internalWinId() == destroyed->window && widget->isVisible()) {
            // Not from inside Qt's own handling of the X event.
            QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
        }
    }
    return false;
}
