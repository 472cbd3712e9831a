// Frames drawn on device pixels.
#include "controls/PixelGridStyle.h"

#include "controls/DeferredIcon.h"
#include "controls/DevicePixels.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QStyleOptionFrame>
#include <QStyleOptionMenuItem>

namespace {

bool FractionalRatio(const QPainter* painter) {
    const qreal ratio = painter->deviceTransform().m11();
    return painter->deviceTransform().type() <= QTransform::TxScale &&
           std::abs(ratio - std::round(ratio)) > 1e-6;
}

} // namespace

PixelGridStyle::PixelGridStyle(const QString& baseKey) : QProxyStyle(baseKey) {}

QString PixelGridStyle::ApplicationStyleKey() {
    const QStyle* style = QApplication::style();
    if (const auto* proxy = qobject_cast<const QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name();
}

void PixelGridStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && menuItem != nullptr && (menuItem->state & State_Selected) &&
        !(menuItem->state & State_Sunken) && widget != nullptr && widget->hasFocus()) {
        // Fusion highlights a menu bar item only while its menu is open (selected and sunken);
        // the item the keyboard is on (Alt, F10) is selected in a focused bar and would look like
        // any other. A command without a menu ("Ende") is never sunken at all.
        QStyleOptionMenuItem highlighted(*menuItem);
        highlighted.state |= State_Sunken;
        QProxyStyle::drawControl(element, &highlighted, painter, widget);
        return;
    }
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != CE_ShapedFrame || frame == nullptr || frame->frameShape != QFrame::Panel ||
        !(frame->state & (State_Raised | State_Sunken))) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const DevicePixels pixels(painter, option->rect);
    const bool sunken = (frame->state & State_Sunken) != 0;
    const QColor light = option->palette.light().color();
    const QColor dark = option->palette.dark().color();
    FillBevel(painter, pixels.Rect(), sunken ? dark : light, sunken ? light : dark,
              pixels.LineWidth() * std::max(1, frame->lineWidth));
}

void PixelGridStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_Frame || frame == nullptr || !FractionalRatio(painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const DevicePixels pixels(painter, option->rect);
    // A scroll area's viewport begins one logical pixel inside the frame, which can be two
    // device pixels; the frame line takes one, and the other would show what lies beneath the
    // widget. Filled as the viewport is, before the viewport paints over its own pixels.
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget)) {
        const QWidget* viewport = area->viewport();
        const int line = pixels.LineWidth() * std::max(1, frame->lineWidth);
        painter->fillRect(pixels.Rect().adjusted(line, line, -line, -line),
                          viewport->palette().brush(viewport->backgroundRole()));
    }
    QStyleOptionFrame onPixels(*frame);
    onPixels.rect = pixels.Rect();
    QProxyStyle::drawPrimitive(element, &onPixels, painter, widget);
}

QIcon PixelGridStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                   const QWidget* widget) const {
    // Every menu bar asks for its overflow button's icon when it is made, and the button shows
    // only when the menu bar is too narrow for its items.
    if (standardIcon != SP_ToolBarHorizontalExtensionButton &&
        standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The widget may be gone when the icon is made; its direction (which way the arrows point)
    // is what the wrapped style takes from it.
    QStyleOption madeWith;
    madeWith.direction = option != nullptr   ? option->direction
                         : widget != nullptr ? widget->layoutDirection()
                                             : QGuiApplication::layoutDirection();
    return DeferredIcon([base = QPointer<QStyle>(baseStyle()), standardIcon, madeWith] {
        return base ? base->standardIcon(standardIcon, &madeWith, nullptr) : QIcon();
    });
}
