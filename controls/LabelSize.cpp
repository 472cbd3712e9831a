// A text label's own size for its text, from one text layout.
#include "controls/LabelSize.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTextDocument>

namespace {

// QLabel measures against a box of this size when no width is given.
constexpr int unboundedLength = 2000;

bool IsPlainOneLineLabel(const QLabel& label) {
    const bool plainText =
        label.textFormat() == Qt::PlainText ||
        (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
    return plainText && !label.wordWrap() && label.frameWidth() == 0 && label.margin() == 0 &&
           label.indent() <= 0 && label.buddy() == nullptr && label.pixmap().isNull();
}

} // namespace

QSize LabelSizeForText(const QLabel& label) {
    if (!IsPlainOneLineLabel(label)) {
        return label.sizeHint();
    }
    const QMargins margins = label.contentsMargins();
    const int horizontalMargins = margins.left() + margins.right();
    const int verticalMargins = margins.top() + margins.bottom();
    // The flags QLabel measures with: its alignment without centring, which only moves text.
    const Qt::LayoutDirection direction =
        label.text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int alignment = QStyle::visualAlignment(direction, label.alignment());
    const int flags = alignment & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QRect bounds = label.fontMetrics().boundingRect(0, 0, unboundedLength - horizontalMargins,
                                                          unboundedLength, flags, label.text());
    return QSize(bounds.width() + horizontalMargins, bounds.height() + verticalMargins)
        .expandedTo(label.minimumSize());
}

void SetLabelText(QLabel& label, const QString& text) {
    if (label.text() == text) {
        return;
    }
    label.ensurePolished();
    label.setText(text);
    label.resize(LabelSizeForText(label));
}
