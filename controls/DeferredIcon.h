// An icon that is made the first time it is drawn or measured, not when it is handed out.
#pragma once

#include <QIcon>

#include <functional>

// Some icons come with every widget that might show them, though few are ever shown (a menu bar
// makes its overflow button's icon with the menu bar); making one reads image files and loads
// image plugins. This icon calls make the first time any of its pixmaps, sizes or painting is
// asked for, and is that icon from then on, copies included.
QIcon DeferredIcon(std::function<QIcon()> make);
