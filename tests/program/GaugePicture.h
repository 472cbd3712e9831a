// The bars in a picture of the window, measured against the gauge arithmetic.
#pragma once

#include <QImage>
#include <QPoint>
#include <QStringList>

// What is wrong with the two gauges of input row `row` (1 to 12) for a reading of `tenths`
// tenths of a volt: the frame, the colours, or the width of the fill. Empty when both are right.
QStringList RowBarFaults(const QImage& window, QPoint centralOrigin, int row, int tenths);
