// A radio group: a frame around radio buttons, with the group's caption in the frame's top line.
#pragma once

#include <QGroupBox>

// The items are the group's radio buttons, placed by the form in the order they were created;
// the caption interrupts the frame's top line, which runs through the middle of the text.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    // The checked item's place among the items, -1 when none is checked.
    int ItemIndex() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
