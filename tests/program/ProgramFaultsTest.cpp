// The real program against faults: readings and voltages no card delivers, a device library
// that is missing or lacks a function, and where the loader looks for it.
#include "GaugePicture.h"
#include "PanelLayout.h"
#include "RunningPanel.h"
#include "XDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");
const QString libraryName = QStringLiteral("libZentavo.so.1");

// Inputs a0 to a11 in the order of rows 1 to 12, with Vcc and Vref not numbers at all.
const QString strangeConfig = QStringLiteral("a0 = nan\n"
                                             "a1 = inf\n"
                                             "a2 = -inf\n"
                                             "a3 = 100\n"
                                             "a4 = -100\n"
                                             "a5 = 4.9e-324\n"
                                             "a6 = -0\n"
                                             "a7 = 10.05\n"
                                             "a8 = -10.05\n"
                                             "vcc = nan\n"
                                             "vref = inf\n");

// Rows of finite readings and their tenths, by hand: beyond +-10 V a bar is full (the card's
// settings stop at +-100 V; larger readings are in the widget and tenths tables), and the
// double nearest 10.05 lies above it.
const std::pair<int, int> finiteStrangeRows[] = {
    {4, 1000}, {5, -1000}, {6, 0}, {7, 0}, {8, 101}, {9, -101},
};

// A copy of the program in <directory>/bin, where its RUNPATH $ORIGIN/../lib/zentavo points
// to <directory>/lib/zentavo.
QString CopyProgramInto(const QString& directory) {
    const QString bin = directory + QStringLiteral("/bin");
    const QString program = bin + QStringLiteral("/ZentavoTest");
    if (!QDir().mkpath(bin) || !QFile::copy(QStringLiteral(ZENTAVO_PROGRAM), program))
        return QString();
    QFile::setPermissions(program, QFile::permissions(QStringLiteral(ZENTAVO_PROGRAM)));
    return program;
}

bool CopyLibrary(const QString& from, const QString& toDirectory, const QString& name) {
    return QDir().mkpath(toDirectory) && QFile::copy(from, toDirectory + u'/' + name);
}

QString ReadElfDynamic(const QString& file) {
    QProcess readelf;
    readelf.start(QStringLiteral(ZENTAVO_READELF), {QStringLiteral("-d"), file});
    if (!readelf.waitForFinished(10000) || readelf.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(readelf.readAllStandardOutput());
}

} // namespace

class ProgramFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strangeReadingsKeepPolling();
    void closedStandardDescriptors_data();
    void closedStandardDescriptors();
    void missingLibraryStopsTheStart();
    void missingFunctionStopsTheStart_data();
    void missingFunctionStopsTheStart();
    void runpathNeverNamesTheCurrentDirectory();
};

void ProgramFaultsTest::strangeReadingsKeepPolling() {
    RunningPanel panel;
    QVERIFY(panel.start(strangeConfig));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY2(panel.waitForTicks(4), qPrintable(panel.summary()));
    const QImage picture = GrabWindow(window);

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    const std::vector<TraceLine> trace = panel.trace();
    QCOMPARE(trace.at(3).text(), QStringLiteral("GetUDC = nan"));
    QCOMPARE(trace.at(4).text(), QStringLiteral("GetADRefVoltage = inf"));
    QCOMPARE(CountCalls(trace, QStringLiteral("DeInitZentavo")), 1);
    QCOMPARE(trace.back().text(), QStringLiteral("DeInitZentavo"));

    // Finite readings far beyond the range still make bars, full ones.
    const QPoint origin = panellayout::FindCentralOrigin(picture);
    QVERIFY2(origin.x() >= 0, "no gauge frame in the window");
    QStringList faults;
    for (const auto& [row, tenths] : finiteStrangeRows)
        faults += RowBarFaults(picture, origin, row, tenths);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void ProgramFaultsTest::closedStandardDescriptors_data() {
    QTest::addColumn<QList<int>>("closed");
    QTest::newRow("standard error") << QList<int>{STDERR_FILENO};
    QTest::newRow("all three") << QList<int>{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
}

// As `ZentavoTest 2>&-` from a launcher: the X connection would get descriptor 2, the card's
// message about its configuration would go into it, and the program would wait for X forever.
void ProgramFaultsTest::closedStandardDescriptors() {
    QFETCH(QList<int>, closed);
    RunningPanel panel;
    panel.setChildSetup([closed] {
        for (const int fd : closed)
            close(fd);
    });
    QVERIFY(panel.start(QStringLiteral("vcc = five\n")));
    QVERIFY2(WaitForWindow(mainTitle) != 0, qPrintable(panel.summary()));
    QVERIFY2(panel.waitForTicks(2), qPrintable(panel.summary()));

    QVERIFY(panel.sendSignal(SIGTERM));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    QCOMPARE(panel.trace().back().text(), QStringLiteral("DeInitZentavo"));
}

void ProgramFaultsTest::missingLibraryStopsTheStart() {
    QTemporaryDir place;
    const QString program = CopyProgramInto(place.path());
    QVERIFY(!program.isEmpty());
    // A working library in the current directory, where the loader must not look.
    const QString current = place.filePath(QStringLiteral("current"));
    for (const QString& name : {libraryName, QStringLiteral("libZentavo.so")})
        QVERIFY(CopyLibrary(QStringLiteral(ZENTAVO_DEVICE_LIBRARY), current, name));

    RunningPanel panel(program);
    panel.setWorkingDirectory(current);
    panel.environment().remove(QStringLiteral("LD_LIBRARY_PATH"));
    QVERIFY(panel.start(QString()));
    QVERIFY2(panel.waitForExit(), "the program started without its library");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QVERIFY(panel.exitCode() != 0);
    QVERIFY2(panel.standardError().contains(libraryName), qPrintable(panel.standardError()));
    QCOMPARE(panel.trace().size(), std::size_t(0));
}

void ProgramFaultsTest::missingFunctionStopsTheStart_data() {
    QTest::addColumn<QString>("function");
    const QStringList functions = QStringLiteral(ZENTAVO_DEVICE_FUNCTIONS).split(u',');
    QVERIFY(!functions.isEmpty());
    for (const QString& function : functions)
        QTest::newRow(qPrintable(function)) << function;
}

void ProgramFaultsTest::missingFunctionStopsTheStart() {
    QFETCH(QString, function);

    QTemporaryDir place;
    const QString program = CopyProgramInto(place.path());
    QVERIFY(!program.isEmpty());
    const QString library =
        QStringLiteral(ZENTAVO_LIBRARIES_WITHOUT) + u'/' + function + u'/' + libraryName;
    QVERIFY(CopyLibrary(library, place.filePath(QStringLiteral(ZENTAVO_INSTALL_LIBRARYDIR)),
                        libraryName));

    RunningPanel panel(program);
    panel.environment().remove(QStringLiteral("LD_LIBRARY_PATH"));
    QVERIFY(panel.start(QString()));
    // Even a function called only at the end, as DeInitZentavo, stops the program at load,
    // before it calls any other.
    QVERIFY2(panel.waitForExit(), "the program started without one of its functions");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QVERIFY(panel.exitCode() != 0);
    const QString errors = panel.standardError();
    QVERIFY2(errors.contains(QStringLiteral("undefined symbol: ") + function), qPrintable(errors));
    QCOMPARE(panel.trace().size(), std::size_t(0));
}

void ProgramFaultsTest::runpathNeverNamesTheCurrentDirectory() {
    const QString dynamic = ReadElfDynamic(QStringLiteral(ZENTAVO_PROGRAM));
    QVERIFY2(!dynamic.isEmpty(), "readelf -d failed");
    // RPATH would also outrank LD_LIBRARY_PATH; only RUNPATH is meant.
    QVERIFY2(!dynamic.contains(QStringLiteral("(RPATH)")), qPrintable(dynamic));
    const QRegularExpression runpathLine(QStringLiteral("\\(RUNPATH\\).*\\[(.*)\\]"));
    const QRegularExpressionMatch runpath = runpathLine.match(dynamic);
    QVERIFY2(runpath.hasMatch(), qPrintable(dynamic));
    // An empty entry, ".", or any relative path is looked up from the current directory.
    const QStringList entries = runpath.captured(1).split(u':');
    for (const QString& entry : entries) {
        QVERIFY2(entry.startsWith(QLatin1String("$ORIGIN/")) || entry.startsWith(u'/'),
                 qPrintable(QStringLiteral("RUNPATH [%1]").arg(runpath.captured(1))));
    }
}

QTEST_GUILESS_MAIN(ProgramFaultsTest)
#include "ProgramFaultsTest.moc"
