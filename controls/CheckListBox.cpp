// Check list clicks, check boxes that fit the lines, and lines painted from pictures.
#include "controls/CheckListBox.h"

#include "controls/PixelGridStyle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include <cmath>
#include <vector>

namespace {

constexpr int boxMargin = 3;

// The application's style with a check box of a given size in item views. A style of its own,
// made from the application's style's key: a proxy takes over the style it wraps, and the
// application's is shared with every other widget.
class IndicatorSizeStyle : public PixelGridStyle {
public:
    IndicatorSizeStyle() : PixelGridStyle(ApplicationStyleKey()) {}

    void SetIndicatorSize(int size) { m_indicatorSize = size; }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const bool viewItemIndicator =
            (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) &&
            qstyleoption_cast<const QStyleOptionViewItem*>(option) != nullptr;
        if (viewItemIndicator && m_indicatorSize > 0)
            return m_indicatorSize;
        return PixelGridStyle::pixelMetric(metric, option, widget);
    }

private:
    int m_indicatorSize = 0;
};

// What a line's picture depends on: everything of the style option that the lines of a check
// list set (they have no icons, brushes or alignments of their own).
struct LineLook {
    QString text;
    Qt::CheckState checkState;
    QStyle::State state;
    QStyleOptionViewItem::ViewItemFeatures features;
    QSize size;
    qint64 palette;
    QPalette::ColorGroup colorGroup;
    QFont font;
    qreal ratio;
    Qt::LayoutDirection direction;

    bool operator==(const LineLook&) const = default;
};

// Paints each line by the style once for each look it takes, and copies that picture after.
// The style lays a line's text out three times whenever it paints the line (for the check
// box's place, the text's place and the text itself) and draws the check box from gradients:
// the eight new marks of a polling tick cost as much to paint as the rest of the tick. A check
// list has a few lines with two marks each, so a handful of pictures serve all its painting.
class LinePictures : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem line(option);
        initStyleOption(&line, index);
        const LineLook look{line.text,
                            line.checkState,
                            line.state,
                            line.features,
                            line.rect.size(),
                            line.palette.cacheKey(),
                            line.palette.currentColorGroup(),
                            line.font,
                            painter->device()->devicePixelRatio(),
                            line.direction};
        for (const Picture& picture : m_pictures) {
            if (picture.look == look) {
                painter->drawPixmap(line.rect.topLeft(), picture.pixels);
                return;
            }
        }
        // Lines are few, but a look's palette or font may change without end.
        if (m_pictures.size() >= maxPictures)
            m_pictures.clear();
        m_pictures.push_back({look, Painted(line, look.ratio)});
        painter->drawPixmap(line.rect.topLeft(), m_pictures.back().pixels);
    }

private:
    static constexpr std::size_t maxPictures = 64;

    struct Picture {
        LineLook look;
        QPixmap pixels;
    };

    // On the list's background, as on the list: smoothed text takes its edges' colours from
    // what lies beneath it.
    static QPixmap Painted(QStyleOptionViewItem line, qreal ratio) {
        QPixmap pixels(QSize(static_cast<int>(std::ceil(line.rect.width() * ratio)),
                             static_cast<int>(std::ceil(line.rect.height() * ratio))));
        pixels.setDevicePixelRatio(ratio);
        pixels.fill(line.palette.color(QPalette::Base));
        line.rect.moveTopLeft(QPoint(0, 0));
        QPainter painter(&pixels);
        const QStyle* style = line.widget != nullptr ? line.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &line, &painter, line.widget);
        return pixels;
    }

    mutable std::vector<Picture> m_pictures;
};

} // namespace

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent), m_style(new IndicatorSizeStyle) {
    m_style->setParent(this);
    setStyle(m_style);
    setUniformItemSizes(true);
    setItemDelegate(new LinePictures(this));
}

void CheckListBox::SetItemHeight(int height) {
    static_cast<IndicatorSizeStyle*>(m_style)->SetIndicatorSize(std::max(1, height - boxMargin));
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(QSize(0, height));
}

void CheckListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click starts a click like the first; its release toggles.
    mousePressEvent(event);
}

void CheckListBox::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    // A list view lays all its lines out again, later, after any change of a line's data, and
    // then repaints all of them. A new mark changes no line's size: only its line is repainted.
    if (roles == QList<int>{Qt::CheckStateRole}) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QListWidget::dataChanged(topLeft, bottomRight, roles);
}
