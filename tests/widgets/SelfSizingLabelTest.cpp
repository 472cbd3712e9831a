// The self-sizing label: the size QLabel would give its text, and exactly QLabel's pixels.
#include "controls/SelfSizingLabel.h"
#include "WidgetPixels.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QTextLayout>
#include <QtTest>

namespace {

QFont DesignFont(int pointSize, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace

class SelfSizingLabelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void looksLikeQLabel_data();
    void looksLikeQLabel();
    void breaksWideTextLikeQLabel_data();
    void breaksWideTextLikeQLabel();
    void newFontSizesAndPaintsAnew();
    void sameTextKeepsPlace();
};

void SelfSizingLabelTest::looksLikeQLabel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("alignment");

    const int standard = int(Qt::AlignLeft | Qt::AlignVCenter);
    const QFont small = DesignFont(8, false);
    const QFont bold = DesignFont(15, true);
    QTest::newRow("value") << QStringLiteral("1.250 V") << small << standard;
    QTest::newRow("negative value") << QStringLiteral("-8.750 V") << small << standard;
    QTest::newRow("exponent form") << QStringLiteral("1.000E4 V") << small << standard;
    QTest::newRow("not a number") << QStringLiteral("NAN V") << small << standard;
    QTest::newRow("slider value") << QStringLiteral("-0.1 V") << QFont() << standard;
    QTest::newRow("umlauts, bold") << QString::fromUtf8("Ausgänge 1") << bold << standard;
    QTest::newRow("trailing spaces") << QStringLiteral("0 V  ") << small << standard;
    QTest::newRow("ampersand") << QStringLiteral("A&B") << small << standard;
    QTest::newRow("top aligned") << QStringLiteral("2.000 V") << bold << int(Qt::AlignLeft);
    QTest::newRow("bottom aligned")
        << QStringLiteral("2.000 V") << bold << int(Qt::AlignLeft | Qt::AlignBottom);
    // Left to QLabel, and still QLabel's look.
    QTest::newRow("right aligned")
        << QStringLiteral("3.000 V") << small << int(Qt::AlignRight | Qt::AlignVCenter);
    QTest::newRow("two lines") << QStringLiteral("1 V\n2 V") << small << standard;
    QTest::newRow("rich text") << QStringLiteral("<b>1</b> V") << small << standard;
    QTest::newRow("right to left") << QString::fromUtf8("שלום 1") << small << standard;
}

void SelfSizingLabelTest::looksLikeQLabel() {
    QFETCH(QString, text);
    QFETCH(QFont, font);
    QFETCH(int, alignment);

    SelfSizingLabel label;
    QLabel reference;
    for (QLabel* each : {static_cast<QLabel*>(&label), &reference}) {
        each->setFont(font);
        each->setAlignment(Qt::Alignment(alignment));
        each->setText(QStringLiteral("0 V"));
    }
    label.SetTextAndAdjustSize(text);
    reference.setText(text);
    QCOMPARE(label.text(), text);
    QCOMPARE(label.size(), reference.sizeHint());

    // A box taller and wider than the text, so that the alignment shows.
    const QSize box = reference.sizeHint() + QSize(9, 7);
    label.resize(box);
    reference.resize(box);
    QCOMPARE(GrabbedPixels(label), GrabbedPixels(reference));
}

void SelfSizingLabelTest::breaksWideTextLikeQLabel_data() {
    // Glyphs more than fit on the label's one line, and the lines QLabel must make of them.
    QTest::addColumn<int>("extraGlyphs");
    QTest::addColumn<int>("lines");
    QTest::newRow("a glyph short of the line") << -1 << 1;
    QTest::newRow("a glyph past the line") << 2 << 2;
}

void SelfSizingLabelTest::breaksWideTextLikeQLabel() {
    // The label lays its line out unboundedLineWidth wide, a width Qt does not publish. This
    // fails when QLabel breaks a text at another width, and shows that a text too wide for the
    // label's line is left to QLabel.
    QFETCH(int, extraGlyphs);
    QFETCH(int, lines);
    // How wide the label's line really is: Qt's line layout caps the width it is given.
    QTextLayout probe(QStringLiteral("W"));
    probe.beginLayout();
    QTextLine probeLine = probe.createLine();
    probeLine.setLineWidth(unboundedLineWidth);
    const qreal lineWidth = probeLine.width();
    probe.endLayout();
    // A large font keeps the text short enough to lay out quickly.
    QFont font = DesignFont(8, false);
    font.setPixelSize(250);
    const QFontMetricsF metrics(font);
    const qreal glyph = metrics.horizontalAdvance(u'W');
    const QString text(static_cast<int>(lineWidth / glyph) + extraGlyphs, u'W');
    // On the intended side of the line's end, by most of a glyph at least.
    const qreal width = metrics.horizontalAdvance(text);
    QVERIFY2(extraGlyphs < 0 ? width < lineWidth - glyph / 2 : width > lineWidth + glyph / 2,
             qPrintable(QStringLiteral("%1 pixels on a line %2 wide").arg(width).arg(lineWidth)));

    SelfSizingLabel label;
    QLabel reference;
    QLabel oneLine(QStringLiteral("W"));
    for (QLabel* each : {static_cast<QLabel*>(&label), &reference, &oneLine}) {
        each->setFont(font);
    }
    label.SetTextAndAdjustSize(QStringLiteral("0 V"));
    label.SetTextAndAdjustSize(text);
    reference.setText(text);
    const QSize hint = reference.sizeHint();
    QCOMPARE(qRound(double(hint.height()) / oneLine.sizeHint().height()), lines);
    QCOMPARE(label.size(), hint);

    // The start of every line.
    const QSize box(3 * qCeil(glyph), hint.height());
    label.resize(box);
    reference.resize(box);
    QCOMPARE(GrabbedPixels(label), GrabbedPixels(reference));
}

void SelfSizingLabelTest::newFontSizesAndPaintsAnew() {
    SelfSizingLabel label;
    label.setFont(DesignFont(8, false));
    label.SetTextAndAdjustSize(QStringLiteral("5.000 V"));
    const QSize small = label.size();
    label.setFont(DesignFont(15, true));
    label.adjustSize();
    QVERIFY(label.width() > small.width());

    QLabel reference(QStringLiteral("5.000 V"));
    reference.setFont(DesignFont(15, true));
    reference.resize(label.size());
    QCOMPARE(label.size(), reference.sizeHint());
    QCOMPARE(GrabbedPixels(label), GrabbedPixels(reference));
}

void SelfSizingLabelTest::sameTextKeepsPlace() {
    // A text set again is no change: a size the user or a layout gave the label stays.
    SelfSizingLabel label;
    label.SetTextAndAdjustSize(QStringLiteral("1.000 V"));
    label.resize(200, 50);
    label.SetTextAndAdjustSize(QStringLiteral("1.000 V"));
    QCOMPARE(label.size(), QSize(200, 50));
    label.SetTextAndAdjustSize(QStringLiteral("2.000 V"));
    QCOMPARE(label.size(), label.sizeHint());
}

QTEST_MAIN(SelfSizingLabelTest)
#include "SelfSizingLabelTest.moc"
