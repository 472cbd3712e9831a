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
// centred or right-aligned text, disabled) is left to QLabel.
class SelfSizingLabel : public QLabel {
    Q_OBJECT

public:
    explicit SelfSizingLabel(QWidget* parent = nullptr);

    // A new text, and the size QLabel's size hint would give for it.
    void SetText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool IsPlainOneLine() const;
    // Lays the current text out unless the layout holds it already in the current font.
    void LayOut();
    QSize SizeFromLayout() const;

    QTextLayout m_layout;
    QFont m_layoutFont;
};
