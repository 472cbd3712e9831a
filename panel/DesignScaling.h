// The window is laid out for a 120 pixels-per-inch screen; this brings it to the real one.
#pragma once

class QScreen;
class QWidget;

// Called before the application object exists; returns how much larger than the resolution
// asks the form is to be drawn (1 unless the user set a fractional QT_SCALE_FACTOR).
//
// Qt turns a desktop's 120 or 144 dpi into a device-pixel ratio of 1.25 or 1.5 but places
// widgets on whole logical pixels, so a design length comes out a device pixel longer or shorter
// depending on where it starts: a column of equal bars shows steps. Here the ratio is rounded
// down to a whole number instead (1 below 192 dpi, 2 from there), so a logical pixel is a whole
// number of device pixels, and the rest of the resolution stays in the logical DPI, which the
// form scales itself by (ScaleFromDesign). Keeping the fractional ratio and placing each control
// cleverly cannot work: only every fourth logical pixel is a device-pixel boundary at 1.25.
// A fractional QT_SCALE_FACTOR would make the ratio fractional again; the program takes its part
// beyond the whole number from Qt and returns it, for the form to magnify itself by. A user who
// sets QT_SCALE_FACTOR_ROUNDING_POLICY gets Qt's own scaling, QT_SCALE_FACTOR included, as is.
// A QT_SCALE_FACTOR that is not a number from minScaleFactor to maxScaleFactor is reported and
// removed, so the program runs as it would without it.
double KeepDevicePixelRatioWhole();

// Below this the design's smallest texts are less than a pixel high; above it the window is
// wider than the 32767 pixels an X11 window can have (816 design units at 120 dpi).
constexpr double minScaleFactor = 0.1;
constexpr double maxScaleFactor = 40.0;

// Logical pixels per design unit: the screen's logical DPI / 120. With the ratio kept whole, a
// 120-dpi desktop has a logical DPI of 120 and a ratio of 1; under Qt's own fractional scaling
// it has 96 and 1.25, and a design unit is 0.8 logical. Either way a unit is (logical DPI x
// device-pixel ratio / 120) physical pixels, whatever part of the resolution Qt turns into the
// ratio.
double DesignScaleFor(const QScreen* screen);

// Scales the geometry of every widget the form placed below root, and every font set on root or
// below it, all by the same factor. A control's place is scaled from its place in root, not
// from its parent, so it stays within half a pixel of the design however deep it lies; its width
// and height are each scaled by themselves, so that a design length is the same whole number of
// pixels wherever it lies (scaling both edges from their places would make 21 units 16 or 17
// pixels at 0.8, depending on the row). The
// form stores each font's character height in design pixels in the point-size field (Designer has
// no pixel-size field); fonts get that height times the factor, to a fraction of a logical pixel,
// so that text too keeps the design's size in physical pixels under a fractional ratio.
void ScaleFromDesign(QWidget* root, double scale);

// A length or position of the design in logical pixels.
int Scaled(int designLength, double scale);
