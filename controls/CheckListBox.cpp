// Check list clicks.
#include "controls/CheckListBox.h"

#include <QMouseEvent>

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent) {}

void CheckListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click starts a click like the first; its release toggles.
    mousePressEvent(event);
}
