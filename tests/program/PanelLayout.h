// Where the form puts the controls a test clicks or measures, in pixels at the design scale (a
// program at 120 dpi without Qt's own scaling), read from the form file itself.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

// Positions are relative to the central widget, whose top-left lies below the menu bar.
namespace panellayout {

// The control with that object name.
QRect Control(const QString& name);

QRect TrackBar1();
QRect Single();
QPoint CheckListBox1();
QPoint CheckListBox2();
// The check lists' line height, which the window sets (the form file has no field for it).
constexpr int checkListItemHeight = 16;

// Radio button `item` (0 "BNC-Box" to 3 "SMB-Box") of the box type group.
QRect BoxTypItem(int item);

// Row n's negative gauge (the left one) and positive gauge, n = 1 to 12.
QRect NegativeGauge(int row);
QRect PositiveGauge(int row);

// The central widget's top-left in a picture of the window, found from the first row's black
// gauge frame; (-1, -1) when the picture has no such frame.
QPoint FindCentralOrigin(const QImage& window);

} // namespace panellayout
