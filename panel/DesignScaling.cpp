// Scaling the form from its 120 pixels-per-inch design.
#include "panel/DesignScaling.h"

#include <QFont>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

constexpr double DesignDotsPerInch = 120.0;

void ScaleFont(QWidget* widget, double scale) {
    if (!widget->testAttribute(Qt::WA_SetFont))
        return;
    QFont font = widget->font();
    if (font.pointSize() <= 0)
        return;
    font.setPixelSize(std::max(1, Scaled(font.pointSize(), scale)));
    widget->setFont(font);
}

} // namespace

double DesignScaleFor(const QScreen* screen) {
    if (screen == nullptr || screen->logicalDotsPerInch() <= 0)
        return 1.0;
    return screen->logicalDotsPerInch() / DesignDotsPerInch;
}

int Scaled(int designLength, double scale) {
    return static_cast<int>(std::lround(designLength * scale));
}

void ScaleFromDesign(QWidget* root, double scale) {
    ScaleFont(root, scale);
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Only what the form placed; Qt's own inner widgets (viewports, scroll bars, the size
        // grip) are unnamed or "qt_" and are laid out by their owners.
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        const QRect design = child->geometry();
        child->setGeometry(Scaled(design.x(), scale), Scaled(design.y(), scale),
                           Scaled(design.width(), scale), Scaled(design.height(), scale));
        ScaleFromDesign(child, scale);
    }
}
