// Scaling the form from its 120 pixels-per-inch design.
#include "panel/DesignScaling.h"

#include "common/EscapedText.h"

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
    // Qt splits the setting itself too, whoever rounds: a factor it can't use (nan, inf, 1e300)
    // leaves it without a window while the card is polled, so such a one goes before Qt sees it.
    const QByteArray setting = qgetenv("QT_SCALE_FACTOR");
    bool isNumber = false;
    const double factor = setting.toDouble(&isNumber);
    if (!setting.isEmpty() && !(isNumber && factor >= minScaleFactor && factor <= maxScaleFactor)) {
        qWarning("QT_SCALE_FACTOR %s is not a scale factor from %g to %g; the panel ignores it",
                 zentavo::Quoted(std::string_view(setting.constData(), setting.size())).c_str(),
                 minScaleFactor, maxScaleFactor);
        qunsetenv("QT_SCALE_FACTOR");
    }
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY"))
        return 1.0;
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR") || setting.isEmpty())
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
