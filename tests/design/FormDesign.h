// The window's design as its form file holds it: where each control lies, in design units.
#pragma once

#include <QRect>
#include <QString>

#include <vector>

namespace formdesign {

struct Control {
    QString name;
    QString className;
    // In design units, relative to the central widget (the area below the menu bar).
    QRect rect;
    // The character height the form gives the control's own font, 0 when it inherits one.
    int fontPixels = 0;
    bool bold = false;
};

// Every control the form places, in the order of the form file; empty when it can't be read.
const std::vector<Control>& Controls();

// The control with that name; a null rectangle when there is none.
Control Find(const QString& name);

// The window's own font: character height in design units.
int FormFontPixels();

} // namespace formdesign
