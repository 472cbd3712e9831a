// Reads panel/ZentavoMain.ui once, so that tests take the design from where the program does.
#include "FormDesign.h"

#include <QFile>
#include <QXmlStreamReader>

namespace formdesign {

namespace {

// Walks the form file's XML once, on first use, and keeps the result for the lookups below.
// ReadDesign finds the outermost widget, and ReadWidget calls itself for nested ones, handing down
// the origin that turns parent-relative rectangles into ones relative to the central widget. The
// readers share one QXmlStreamReader, so each must leave it at the end of the element it was
// given; otherwise its caller's loop stops early or reads the wrong level.
struct Design {
    std::vector<Control> controls;
    int formFontPixels = 0;
};

int ReadInt(QXmlStreamReader& xml) {
    return xml.readElementText().toInt();
}

// Takes the four numbers in whatever order they come; one that is absent stays 0.
QRect ReadRect(QXmlStreamReader& xml) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("x"))
            x = ReadInt(xml);
        else if (xml.name() == QLatin1String("y"))
            y = ReadInt(xml);
        else if (xml.name() == QLatin1String("width"))
            width = ReadInt(xml);
        else if (xml.name() == QLatin1String("height"))
            height = ReadInt(xml);
        else
            xml.skipCurrentElement();
    }
    return QRect(x, y, width, height);
}

// The form's pointsize is stored unconverted as fontPixels. Without that element the field keeps
// its 0, which stands for an inherited font.
void ReadFont(QXmlStreamReader& xml, Control& control) {
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("pointsize"))
            control.fontPixels = ReadInt(xml);
        else if (xml.name() == QLatin1String("bold"))
            control.bold = xml.readElementText() == QLatin1String("true");
        else
            xml.skipCurrentElement();
    }
}

// The widget element the reader stands on, and everything inside it. `origin` is the parent's
// top-left relative to the central widget.
void ReadWidget(QXmlStreamReader& xml, QPoint origin, Design& design, bool top) {
    Control control;
    control.name = xml.attributes().value(QLatin1String("name")).toString();
    control.className = xml.attributes().value(QLatin1String("class")).toString();
    // The control's place is noted before its children are read, since they join the list first.
    // With 3 controls listed, a parent notes 3, its two children land at 3 and 4, and inserting
    // the parent at 3 moves them to 4 and 5, which keeps the file's order.
    std::size_t placed = design.controls.size();
    bool hasGeometry = false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("property")) {
            const auto property = xml.attributes().value(QLatin1String("name"));
            if (property == QLatin1String("geometry") && xml.readNextStartElement()) {
                control.rect = ReadRect(xml);
                hasGeometry = true;
                // ReadRect stops at the end of the rectangle, still inside the property. This
                // moves on to the property's own end, without which the loop would take that end
                // for the widget's.
                xml.skipCurrentElement();
            } else if (property == QLatin1String("font") && xml.readNextStartElement()) {
                ReadFont(xml, control);
                xml.skipCurrentElement();
            } else {
                xml.skipCurrentElement();
            }
        } else if (xml.name() == QLatin1String("widget")) {
            // The main window and its central widget are origins; what they hold is placed
            // relative to the central widget.
            const QPoint childOrigin =
                top || !hasGeometry ? QPoint(0, 0) : origin + control.rect.topLeft();
            // The rectangle is still relative to the parent here, so a group at (100, 50) under
            // origin (0, 0) places its child at (10, 20) on (110, 70). The geometry has to come
            // before the child widgets in the file to count.
            ReadWidget(xml, childOrigin, design, false);
        } else {
            xml.skipCurrentElement();
        }
    }
    // The outermost widget gives only its font and is not listed as a control.
    if (top) {
        design.formFontPixels = control.fontPixels;
        return;
    }
    if (hasGeometry) {
        control.rect.translate(origin);
        design.controls.insert(design.controls.begin() + static_cast<std::ptrdiff_t>(placed),
                               control);
    }
}

Design ReadDesign() {
    Design design;
    QFile file(QStringLiteral(ZENTAVO_FORM_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return design;
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement()) {
        // The ui element is neither read nor skipped, so the next turn of the loop steps inside
        // it.
        if (xml.name() == QLatin1String("widget"))
            ReadWidget(xml, QPoint(0, 0), design, true);
        else if (xml.name() != QLatin1String("ui"))
            xml.skipCurrentElement();
    }
    return design;
}

const Design& TheDesign() {
    // Built at the first call and kept until the program ends, so the reference Controls() gives
    // stays valid.
    static const Design design = ReadDesign();
    return design;
}

} // namespace

const std::vector<Control>& Controls() {
    return TheDesign().controls;
}

// Gives a copy of the first match in file order.
Control Find(const QString& name) {
    for (const Control& control : Controls()) {
        if (control.name == name)
            return control;
    }
    return {};
}

int FormFontPixels() {
    return TheDesign().formFontPixels;
}

} // namespace formdesign
