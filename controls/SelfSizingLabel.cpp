// One text layout for a label's size and its painting.
#include "controls/SelfSizingLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextDocument>

#include <cmath>

SelfSizingLabel::SelfSizingLabel(QWidget* parent) : QLabel(parent) {}

bool SelfSizingLabel::IsPlainOneLine() const {
    const QString& current = text();
    const bool plainText = textFormat() == Qt::PlainText ||
                           (textFormat() == Qt::AutoText && !Qt::mightBeRichText(current));
    // Line breaks and tabs QLabel turns into something else before laying the text out.
    const bool oneLine = !current.contains(u'\n') && !current.contains(u'\r') &&
                         !current.contains(u'\t') && !current.contains(QChar::LineSeparator);
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(current.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight,
                                alignment()) &
        (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
    return plainText && oneLine && !current.isEmpty() && !current.isRightToLeft() &&
           horizontal == Qt::AlignLeft && !wordWrap() && frameWidth() == 0 && margin() == 0 &&
           indent() <= 0 && buddy() == nullptr && pixmap().isNull() && isEnabled();
}

void SelfSizingLabel::LayOut() {
    if (m_layout.text() == text() && m_layoutFont == font()) {
        return;
    }
    m_layoutFont = font();
    m_layout.setText(text());
    // Resolved for this widget's screen, as the painter resolves the font it draws with.
    m_layout.setFont(QFont(m_layoutFont, this));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    line.setLineWidth(unboundedLineWidth);
    line.setPosition(QPointF(0, 0));
    m_layout.endLayout();
}

bool SelfSizingLabel::LaidOutWhole() const {
    return m_layout.lineAt(0).textLength() == m_layout.text().size();
}

QSize SelfSizingLabel::SizeFromLayout() const {
    const QTextLine line = m_layout.lineAt(0);
    const QMargins margins = contentsMargins();
    const int width = static_cast<int>(std::ceil(line.naturalTextWidth()));
    const int height = static_cast<int>(std::ceil(line.ascent() + line.descent()));
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom())
        .expandedTo(minimumSize());
}

void SelfSizingLabel::SetTextAndAdjustSize(const QString& text) {
    if (this->text() == text) {
        return;
    }
    ensurePolished();
    setText(text);
    if (!IsPlainOneLine()) {
        resize(sizeHint());
        return;
    }
    LayOut();
    if (!LaidOutWhole()) {
        resize(sizeHint());
        return;
    }
    // Most new readings keep their text's width. A resize, even to the same size, has Qt work
    // out anew which of the parent's children cover which before the next paint.
    const QSize newSize = SizeFromLayout();
    if (newSize != size()) {
        resize(newSize);
    }
}

void SelfSizingLabel::paintEvent(QPaintEvent* event) {
    if (!IsPlainOneLine()) {
        QLabel::paintEvent(event);
        return;
    }
    LayOut();
    if (!LaidOutWhole()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect contents = contentsRect();
    const QTextLine line = m_layout.lineAt(0);
    // Where QLabel's style puts a line of this height in the contents rectangle.
    const qreal textHeight = line.ascent() + line.descent();
    qreal top = 0;
    if (alignment() & Qt::AlignBottom) {
        top = contents.height() - textHeight;
    } else if (alignment() & Qt::AlignVCenter) {
        top = (contents.height() - textHeight) / 2;
    }
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    m_layout.draw(&painter, QPointF(contents.left(), contents.top() + top));
}
