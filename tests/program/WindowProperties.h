// A window's X properties, as the window manager and the desktop's docks read them.
#pragma once

#include "XDisplay.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>

// The 32-bit items of a property (CARDINAL, WINDOW, ATOM and the like); empty when the window
// has no such property or the display can't be reached.
QList<quint32> WindowProperty32(WindowId window, const char* name);
// The bytes of an 8-bit property (STRING, UTF8_STRING), its nul separators kept.
QByteArray WindowPropertyBytes(WindowId window, const char* name);
// The names of the atoms an ATOM property lists.
QStringList WindowPropertyAtoms(WindowId window, const char* name);
// The icons of _NET_WM_ICON, each as an ARGB image of its own size.
QList<QImage> WindowIcons(WindowId window);
