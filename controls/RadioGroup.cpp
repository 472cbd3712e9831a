// Painting the radio group's frame and caption, and finding its checked item.
#include "controls/RadioGroup.h"

#include "controls/DevicePixels.h"

#include <QPainter>
#include <QRadioButton>
#include <QStyle>

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent) {}

int RadioGroup::ItemIndex() const {
    const auto items = findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->isChecked())
            return static_cast<int>(i);
    }
    return -1;
}

void RadioGroup::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int lineHeight = metrics.height();

    {
        // An etched line: a sunken bevel and, inside it, a raised one.
        const DevicePixels pixels(&painter, rect().adjusted(0, lineHeight / 2, 0, 0));
        const int width = pixels.LineWidth();
        const QColor light = palette().light().color();
        const QColor dark = palette().dark().color();
        FillBevel(&painter, pixels.Rect(), dark, light, width);
        FillBevel(&painter, pixels.Rect().adjusted(width, width, -width, -width), light, dark,
                  width);
    }

    if (title().isEmpty())
        return;
    // Indented by half a line, as far as the frame line lies below the caption's top; the
    // background behind the text cuts the line.
    const QRect caption(lineHeight / 2, 0, metrics.horizontalAdvance(title()), lineHeight);
    painter.fillRect(caption, palette().window());
    style()->drawItemText(&painter, caption,
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}
