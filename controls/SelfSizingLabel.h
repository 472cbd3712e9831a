// A label that sizes itself to its text and paints that text from the layout it was measured with.
#pragma once

#include <QFont>
#include <QLabel>
#include <QTextLayout>

class QPaintEvent;

// A polling tick gives twelve labels a new text. QLabel lays each text out three times for its
// size hint and once more on every paint; a plain one-line label here lays it out once, takes
// its size from that layout and paints the same layout. It looks exactly as the QLabel would.
// Any other label (rich text, word wrap, a frame, a margin, an indent, a buddy, a picture,
// centred or right-aligned text, disabled, or a text too wide for one line) is left to QLabel.
// The width QLabel gives Qt's line layout for a text that does not wrap (Qt's text drawing
// takes it for "unbounded"; the line layout caps it at about 8.4 million pixels). A text wider
// than the line still breaks into lines there. Not public in Qt: SelfSizingLabelTest checks
// that QLabel breaks a text exactly where a line this wide ends.
inline constexpr qreal unboundedLineWidth = 0x01000000;

class SelfSizingLabel : public QLabel {
    Q_OBJECT

public:
    explicit SelfSizingLabel(QWidget* parent = nullptr);

    // setText() and adjustSize() in one, with the text laid out once: a new text, and the size
    // QLabel's size hint would give for it. Plain setText(), as the form sets the first text,
    // keeps the label's size, as with any QLabel.
    void SetTextAndAdjustSize(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool IsPlainOneLine() const;
    // Lays the current text out unless the layout holds it already in the current font.
    void LayOut();
    // Whether the layout's one line holds the whole text: QLabel breaks a text wider than
    // unboundedLineWidth into lines, and those it lays out itself.
    bool LaidOutWhole() const;
    QSize SizeFromLayout() const;

    QTextLayout m_layout;
    QFont m_layoutFont;
};
