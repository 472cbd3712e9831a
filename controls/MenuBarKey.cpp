// F10 as a way into the menu bar, through the menu bar's own handling of Alt.
#include "controls/MenuBarKey.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>

void AddMenuBarKey(QMenuBar* bar, const QKeySequence& key) {
    auto* shortcut = new QShortcut(key, bar->window());
    QObject::connect(shortcut, &QShortcut::activated, bar, [bar = QPointer<QMenuBar>(bar)] {
        if (!bar || !bar->isVisible())
            return;
        // Qt keeps the menu bar's keyboard mode to itself and switches it only when the window
        // sees Alt go down (as a shortcut candidate) and come up with no other key between. The
        // two events here are that sequence, so both keys behave alike in every respect: the
        // highlight, Enter, Esc, the focus given back on the way out.
        QWidget* window = bar->window();
        QKeyEvent altDown(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &altDown);
        QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &altUp);
    });
}
