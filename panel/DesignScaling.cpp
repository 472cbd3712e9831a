// Scaling the form from its 120 pixels-per-inch design.
#include "panel/DesignScaling.h"

#include <QFont>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double designDotsPerInch = 120.0;
constexpr double pointsPerInch = 72.0;

void ScaleFont(QWidget* widget, double scale) {
    if (!widget->testAttribute(Qt::WA_SetFont))
        return;
    QFont font = widget->font();
    if (font.pointSizeF() <= 0)
        return;
    // A point size, not a pixel size: Qt turns it into pixels at the screen's logical DPI and the
    // device-pixel ratio, without rounding to whole logical pixels first.
    const double pixels = font.pointSizeF() * scale;
    font.setPointSizeF(pixels * pointsPerInch / widget->logicalDpiY());
    widget->setFont(font);
}

// Only what the form placed; Qt's own inner widgets (viewports, scroll bars, the size grip) are
// unnamed or "qt_" and are laid out by their owners.
bool PlacedByTheForm(const QWidget* widget) {
    const QString name = widget->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// designOrigin: parent's top-left in root, in design units; origin: the same in logical pixels.
void ScaleChildren(QWidget* parent, QPoint designOrigin, QPoint origin, double scale) {
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (!PlacedByTheForm(child))
            continue;
        ScaleFont(child, scale);
        if (parent->layout() != nullptr) {
            // The central widget, the menu bar and the status bar: the main window's layout
            // places them, and each is the origin of what lies in it.
            ScaleChildren(child, QPoint(0, 0), QPoint(0, 0), scale);
            continue;
        }
        const QRect design = child->geometry().translated(designOrigin);
        const QPoint topLeft(Scaled(design.left(), scale), Scaled(design.top(), scale));
        child->setGeometry(QRect(topLeft - origin, QSize(Scaled(design.width(), scale),
                                                         Scaled(design.height(), scale))));
        ScaleChildren(child, design.topLeft(), topLeft, scale);
    }
}

} // namespace

double KeepDevicePixelRatioWhole() {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY"))
        return 1.0;
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    bool isNumber = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&isNumber);
    // Qt ignores what is not a positive number; so does the program.
    if (!isNumber || !(factor > 0))
        return 1.0;
    const double whole = std::max(1.0, std::floor(factor));
    if (whole > 1.0)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(whole));
    else
        qunsetenv("QT_SCALE_FACTOR");
    return factor / whole;
}

double DesignScaleFor(const QScreen* screen) {
    if (screen == nullptr || screen->logicalDotsPerInch() <= 0)
        return 1.0;
    return screen->logicalDotsPerInch() / designDotsPerInch;
}

int Scaled(int designLength, double scale) {
    return static_cast<int>(std::lround(designLength * scale));
}

void ScaleFromDesign(QWidget* root, double scale) {
    ScaleFont(root, scale);
    ScaleChildren(root, QPoint(0, 0), QPoint(0, 0), scale);
}
