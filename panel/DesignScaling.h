// The window is laid out for a 120 pixels-per-inch screen; this brings it to the real one.
#pragma once

class QScreen;
class QWidget;

// Logical pixels per design unit: the screen's logical DPI / 120. With Qt's high-DPI scaling on,
// a 120-dpi desktop has a logical DPI of 96 and a device-pixel ratio of 1.25; a design unit is
// then 0.8 logical and so exactly one physical pixel. In general it is (logical DPI x device-pixel
// ratio / 120) physical pixels, whatever part of the resolution Qt turns into the ratio.
double DesignScaleFor(const QScreen* screen);

// Scales the geometry of every widget the form placed below root, and every font set on root or
// below it, all by the same factor. Each edge is scaled from its place in root, not from its
// parent, so a control's edges stay within half a pixel of the design however deep it lies. The
// form stores each font's character height in design pixels in the point-size field (Designer has
// no pixel-size field); fonts get that height times the factor, to a fraction of a logical pixel,
// so that text too keeps the design's size in physical pixels under a fractional ratio.
void ScaleFromDesign(QWidget* root, double scale);

// A length or position of the design in logical pixels.
int Scaled(int designLength, double scale);
