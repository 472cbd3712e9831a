// Check list clicks, and check boxes that fit the lines.
#include "controls/CheckListBox.h"

#include "controls/PixelGridStyle.h"

#include <QMouseEvent>
#include <QStyleOptionViewItem>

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

} // namespace

CheckListBox::CheckListBox(QWidget* parent) : QListWidget(parent), m_style(new IndicatorSizeStyle) {
    m_style->setParent(this);
    setStyle(m_style);
    setUniformItemSizes(true);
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
