// A list of lines with check boxes, where every click on a box toggles it.
#pragma once

#include <QListWidget>

class QProxyStyle;

// Qt's list view takes a second click within the double-click time as a double click and lets
// it pass without toggling; a check list toggles on each click, however quick. Its check boxes
// are sized to its lines, not to the style's default, which can be taller than a line. New
// marks cost little to show (see LinePictures in the source).
class CheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CheckListBox(QWidget* parent = nullptr);

    // Every line `height` pixels high; each check box is 3 pixels smaller, so that boxes of
    // neighbouring lines stand apart with all four edges.
    void SetItemHeight(int height);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    QProxyStyle* m_style;
};
