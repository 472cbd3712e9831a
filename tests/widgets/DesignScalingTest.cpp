// Scaling from the design: the whole device-pixel ratio chosen before the application exists,
// and equal design lengths coming out equal wherever they lie.
#include "panel/DesignScaling.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QtTest>

namespace {

// A null text is an unset variable.
void SetVariable(const char* name, const QString& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

QString Variable(const char* name) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
}

QWidget* Placed(QWidget* parent, const char* name, const QRect& design) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(design);
    return widget;
}

} // namespace

class DesignScalingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void wholeRatio_data();
    void wholeRatio();
    void equalLengthsStayEqual_data();
    void equalLengthsStayEqual();
};

void DesignScalingTest::init() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void DesignScalingTest::cleanup() {
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
}

void DesignScalingTest::wholeRatio_data() {
    QTest::addColumn<QString>("factor");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<double>("magnification");
    QTest::addColumn<QString>("factorForQt");
    QTest::addColumn<bool>("roundedDown");
    // How the refusal names the setting; null when it is taken.
    QTest::addColumn<QString>("refused");
    const QString unset;
    const QString policy = QStringLiteral("PassThrough");
    QTest::newRow("no factor") << unset << unset << 1.0 << unset << true << unset;
    QTest::newRow("empty: as none") << "" << unset << 1.0 << "" << true << unset;
    QTest::newRow("1.25: all the form's") << "1.25" << unset << 1.25 << unset << true << unset;
    QTest::newRow("0.8: all the form's") << "0.8" << unset << 0.8 << unset << true << unset;
    QTest::newRow("2: all Qt's") << "2" << unset << 1.0 << "2" << true << unset;
    QTest::newRow("2.5: 2 for Qt, 1.25 for the form")
        << "2.5" << unset << 1.25 << "2" << true << unset;
    QTest::newRow("the largest: all Qt's") << "40" << unset << 1.0 << "40" << true << unset;
    QTest::newRow("the smallest: all the form's")
        << "0.1" << unset << 0.1 << unset << true << unset;
    QTest::newRow("the user's rounding: all left to Qt")
        << "1.25" << policy << 1.0 << "1.25" << false << unset;
    // Each of these left Qt without a window, or a window of no size.
    for (const char* bad : {"nan", "inf", "-inf", "1e300", "1e-300", "0", "-2", "large", "40.5"}) {
        QTest::addRow("%s: refused", bad) << bad << unset << 1.0 << unset << true << bad;
    }
    QTest::newRow("nan under the user's rounding: refused, Qt's scaling stays")
        << "nan" << policy << 1.0 << unset << false << "nan";
    QTest::newRow("a right-to-left override: shown escaped")
        << QString::fromUtf8("2\u202E5") << unset << 1.0 << unset << true << "2\\u202E5";
}

void DesignScalingTest::wholeRatio() {
    QFETCH(QString, factor);
    QFETCH(QString, policy);
    QFETCH(double, magnification);
    QFETCH(QString, factorForQt);
    QFETCH(bool, roundedDown);
    QFETCH(QString, refused);
    SetVariable("QT_SCALE_FACTOR", factor);
    SetVariable("QT_SCALE_FACTOR_ROUNDING_POLICY", policy);
    if (!refused.isNull()) {
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("QT_SCALE_FACTOR '%1' is not a scale factor from "
                                      "0.1 to 40; the panel ignores it")
                           .arg(refused)));
    }

    QCOMPARE(KeepDevicePixelRatioWhole(), magnification);
    QCOMPARE(Variable("QT_SCALE_FACTOR"), factorForQt);
    QCOMPARE(Variable("QT_SCALE_FACTOR_ROUNDING_POLICY"), policy);
    QCOMPARE(QGuiApplication::highDpiScaleFactorRoundingPolicy(),
             roundedDown ? Qt::HighDpiScaleFactorRoundingPolicy::Floor
                         : Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void DesignScalingTest::equalLengthsStayEqual_data() {
    QTest::addColumn<double>("scale");
    QTest::newRow("0.8") << 0.8;
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.2") << 1.2;
    QTest::newRow("130/120") << 130.0 / 120.0;
}

// Two bars of the design's rows 1 and 6 (21 units high at 39 and 187) straight in root, and one
// of row 1 inside a panel at 271, 10: at 0.8 the row-6 bar's edges, 149.6 and 166.4, would round
// to a bar one pixel lower than the others.
void DesignScalingTest::equalLengthsStayEqual() {
    QFETCH(double, scale);
    int argc = 1;
    char name[] = "DesignScalingTest";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget root;
    root.setObjectName(QStringLiteral("root"));
    QWidget* row1 = Placed(&root, "row1", QRect(69, 39, 139, 21));
    QWidget* row6 = Placed(&root, "row6", QRect(69, 187, 139, 21));
    QWidget* panel = Placed(&root, "panel", QRect(271, 10, 527, 405));
    QWidget* inPanel = Placed(panel, "inPanel", QRect(69, 39, 139, 21));

    ScaleFromDesign(&root, scale);

    const QSize bar(Scaled(139, scale), Scaled(21, scale));
    QCOMPARE(row1->size(), bar);
    QCOMPARE(row6->size(), bar);
    QCOMPARE(inPanel->size(), bar);
    // Each place is the design's place in root, scaled.
    QCOMPARE(row6->pos(), QPoint(Scaled(69, scale), Scaled(187, scale)));
    QCOMPARE(inPanel->mapTo(&root, QPoint(0, 0)), QPoint(Scaled(340, scale), Scaled(49, scale)));
}

QTEST_APPLESS_MAIN(DesignScalingTest)
#include "DesignScalingTest.moc"
