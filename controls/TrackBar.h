// A horizontal slider that reports every scroll notification, not only changes of its value.
#pragma once

#include <QSlider>

class QStyleOptionSlider;

// Like a classic track bar: Change() comes for each step of a drag, a click in the groove or a
// key, even when the position stays (at either end), and once more when that action ends (key
// or mouse button released). One arrow-key press therefore gives two notifications. Its groove
// is plain, not filled up to the handle, and its tick marks are all equally wide on the screen
// and look the same whether or not it has the focus.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);

Q_SIGNALS:
    void Change();

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintTickMarks(QPainter& painter, const QStyleOptionSlider& option) const;
};
