// The window's controls found by their object names, as a user's tools would find them.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The child of `form` with that name and type; a missing one ends the test program, naming it.
template <class T> T* Control(const QObject& form, const QString& name) {
    T* control = form.findChild<T*>(name);
    if (control == nullptr)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return control;
}
