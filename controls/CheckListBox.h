// A list of lines with check boxes, where every click on a box toggles it.
#pragma once

#include <QListWidget>

// Qt's list view takes a second click within the double-click time as a double click and lets
// it pass without toggling; a check list toggles on each click, however quick.
class CheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CheckListBox(QWidget* parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
