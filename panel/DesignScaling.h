// The window is laid out for a 120 pixels-per-inch screen; this brings it to the real one.
#pragma once

class QScreen;
class QWidget;

// Logical dots per inch of the screen divided by the design's 120.
double DesignScaleFor(const QScreen* screen);

// Scales the geometry of every widget the form placed below root, and every font set on root or
// below it, all by the same factor. The form stores each font's character height in design pixels
// in the point-size field (Designer has no pixel-size field); the result is a pixel size.
void ScaleFromDesign(QWidget* root, double scale);

// A length of the design in pixels of the screen.
int Scaled(int designLength, double scale);
