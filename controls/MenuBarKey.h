// A second key, besides Alt, that takes the keyboard into a menu bar and out again.
#pragma once

#include <QKeySequence>

class QMenuBar;

// Pressing `key` anywhere in the menu bar's window does what Alt pressed and released alone does
// there: the first menu is highlighted and takes the keys (Enter runs it, Esc leaves), or, when
// the menu bar has them already, they go back to where they were.
void AddMenuBarKey(QMenuBar* bar, const QKeySequence& key);
