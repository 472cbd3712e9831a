// The size a text label takes when it sizes itself to its text, from one text layout.
#pragma once

#include <QSize>
#include <QString>

class QLabel;

// What QLabel::sizeHint() gives for the label's current text. For a plain one-line label
// without frame, margin or indent it lays the text out once; QLabel's own hints lay it out
// three times (preferred size, one-line height, narrowest width). Any other label gets its
// sizeHint().
QSize LabelSizeForText(const QLabel& label);

// Gives a label a new text and its size for it: a label that sizes itself to its text.
void SetLabelText(QLabel& label, const QString& text);
