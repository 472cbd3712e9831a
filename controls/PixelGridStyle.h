// The application's style, with frames kept on whole device pixels.
#pragma once

#include <QProxyStyle>

// Frames of panels, labels and item views drawn by the wrapped style lose an edge now and then
// under a fractional device-pixel ratio (see DevicePixels). This style draws them on the pixels
// the widget really owns: plain bevels (raised or sunken panels) itself, other frames by the
// wrapped style in device pixels. The tool bar and menu bar overflow icons are the wrapped
// style's, made only when first shown (see DeferredIcon). The menu bar item the keyboard is on is
// drawn highlighted, as the wrapped style draws an open menu. Everything else is the wrapped
// style's.
class PixelGridStyle : public QProxyStyle {
    Q_OBJECT
public:
    // A new instance of the style with that key (a proxy owns the style it wraps).
    explicit PixelGridStyle(const QString& baseKey);

    // The key of the application's style, or of the style it wraps when it is a proxy.
    static QString ApplicationStyleKey();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                       const QWidget* widget) const override;
};
