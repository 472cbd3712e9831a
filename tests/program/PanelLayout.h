// Where the form puts the controls a test clicks or measures, in pixels at the design scale.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <array>

// Positions are relative to the central widget, whose top-left lies below the menu bar.
namespace PanelLayout {

constexpr QPoint Panel1(5, 10);
constexpr QPoint Panel2(271, 10);
constexpr int GaugeWidth = 139;
constexpr QRect TrackBar1(Panel1 + QPoint(23, 69), QSize(185, 43));
constexpr QRect Single(Panel2 + QPoint(410, 39), QSize(108, 21));
constexpr QPoint SelectBoxTyp = Panel2 + QPoint(410, 69);
constexpr QPoint CheckListBox1(15, 266);
constexpr QPoint CheckListBox2(153, 266);
constexpr int CheckListItemHeight = 16;

// Radio button `item` (0 "BNC-Box" to 3 "SMB-Box") of the box type group.
constexpr QRect BoxTypItem(int item) {
    return QRect(SelectBoxTyp + QPoint(8, 18 + 24 * item), QSize(92, 21));
}

// Row n's negative gauge (the left one) and positive gauge, n = 1 to 12.
QRect NegativeGauge(int row);
QRect PositiveGauge(int row);

// The central widget's top-left in a picture of the window, found from the first row's black
// gauge frame; (-1, -1) when the picture has no such frame.
QPoint FindCentralOrigin(const QImage& window);

} // namespace PanelLayout
