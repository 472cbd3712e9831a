// The real program's windows as a desktop sees them: the menu entry's icon and window class, the
// error box as a dialog of the panel under a window manager, and the menu reached by F10 or Alt.
#include "RunningPanel.h"
#include "WindowManager.h"
#include "WindowProperties.h"
#include "XDisplay.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QTest>

namespace {

const QString mainTitle = QStringLiteral("Zentavo Test");
const QString errorTitle = QStringLiteral("Fehler");

// The Motif hints' bits (flags, functions, decorations), as window managers read them.
constexpr quint32 motifFunctionsGiven = 1u << 0;
constexpr quint32 motifDecorationsGiven = 1u << 1;
// In Motif's hints this bit inverts the field: with it set, the other bits name what is taken away
// rather than what is given. A test that a function is absent therefore has to find this bit clear
// as well as the function's own bit. The decorations' "all" bit works the same way.
constexpr quint32 motifFunctionAll = 1u << 0;
constexpr quint32 motifFunctionMinimize = 1u << 3;
constexpr quint32 motifFunctionMaximize = 1u << 4;
constexpr quint32 motifDecorationAll = 1u << 0;
// The decoration bits lie elsewhere than the function bits: minimise is bit 5 here but bit 3
// there, so the two sets of masks can't stand in for each other.
constexpr quint32 motifDecorationMinimize = 1u << 5;
constexpr quint32 motifDecorationMaximize = 1u << 6;

// The whole screen saved for a person to look at; its path.
QString SaveScreen(const QString& name) {
    // Spaces become hyphens, so the row "no window manager" gives
    // ProgramDesktopTest-no-window-manager.png. The replacement works on a copy, as `name` is
    // const.
    const QString path = QDir::temp().filePath(
        QStringLiteral("ProgramDesktopTest-%1.png").arg(QString(name).replace(u' ', u'-')));
    // Waits until ImageMagick's import ends. Its result isn't looked at: the picture only helps a
    // person, and the path is returned either way.
    QProcess::execute(
        QStringLiteral("import"),
        {QStringLiteral("-silent"), QStringLiteral("-window"), QStringLiteral("root"), path});
    return path;
}

// The largest difference of any channel, alpha included, between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b) {
    // Walks a's size and reads b at the same places, so the caller must make sure first that the
    // sizes match. ARGB 255,200,10,10 against 254,200,13,10 gives 3.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Colour means nothing where the pixel is transparent.
            const int alpha = std::abs(qAlpha(p) - qAlpha(q));
            // Both pixels must show something before their colours count. A transparent pixel
            // against an opaque one still gives 255, through alpha.
            const bool seen = qAlpha(p) > 0 && qAlpha(q) > 0;
            largest = std::max({largest, alpha, seen ? std::abs(qRed(p) - qRed(q)) : 0,
                                seen ? std::abs(qGreen(p) - qGreen(q)) : 0,
                                seen ? std::abs(qBlue(p) - qBlue(q)) : 0});
        }
    }
    return largest;
}

// Gives the value of the first line that starts with the key and "=", in whatever group it stands,
// or an empty string if there is none. The "=" keeps a key from matching a longer one that begins
// alike. The key must be ASCII, because its length in characters is used to cut a line of bytes.
// An unreadable file ends the whole test program.
QString DesktopEntry(const QString& key) {
    QFile file(QStringLiteral(ZENTAVO_DESKTOP_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read %s", ZENTAVO_DESKTOP_FILE);
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    }
    return QString();
}

// Pixels of a strong blue (a selection's highlight) in the area.
int HighlightPixels(const QImage& image, const QRect& area) {
    int count = 0;
    // The area is cut to the picture, so a small or null picture gives a lower count or 0 instead
    // of reads outside it.
    for (int y = area.top(); y <= std::min(area.bottom(), image.height() - 1); ++y) {
        for (int x = area.left(); x <= std::min(area.right(), image.width() - 1); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // White and greys have equal channels and never count; a pixel with red 48 and blue
            // 198 does, since 198 > 128. Black or white text on a highlight isn't counted either.
            count += qBlue(pixel) > qRed(pixel) + 80 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Qt Test runs each slot once for every row of the `_data` slot with its name. Each run starts a
// program of its own, so no state passes from one row to the next.
class ProgramDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowIconIsTheMenuEntrysIcon_data();
    void windowIconIsTheMenuEntrysIcon();
    void windowClassIsTheMenuEntrys();
    void errorBoxIsADialogOfThePanel_data();
    void errorBoxIsADialogOfThePanel();
    void menuKeyThenEnterEndsTheProgram_data();
    void menuKeyThenEnterEndsTheProgram();
};

void ProgramDesktopTest::windowIconIsTheMenuEntrysIcon_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("title");
    QTest::newRow("panel") << QString() << mainTitle;
    QTest::newRow("error box") << QStringLiteral("driver = missing\n") << errorTitle;
}

// Every icon the window offers is the installed icon file drawn at that size.
void ProgramDesktopTest::windowIconIsTheMenuEntrysIcon() {
    QFETCH(QString, config);
    QFETCH(QString, title);
    RunningPanel panel;
    QVERIFY(panel.start(config));
    const WindowId window = WaitForWindow(title);
    QVERIFY2(window != 0, qPrintable(panel.summary()));

    const QList<QImage> icons = WindowIcons(window);
    QVERIFY2(!icons.isEmpty(), "no _NET_WM_ICON");
    // A QIcon may return a pixmap smaller than the size asked for, which is why the sizes are
    // compared before LargestDifference reads both pictures.
    const QIcon installed(QStringLiteral(ZENTAVO_ICON_FILE));
    QVERIFY2(!installed.isNull(), "the icon file can't be drawn");
    int largest = 0;
    for (const QImage& icon : icons) {
        const QImage expected =
            installed.pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(expected.size(), icon.size());
        QVERIFY2(LargestDifference(icon, expected) <= 2,
                 qPrintable(QStringLiteral("%1 x %2 differs by %3")
                                .arg(icon.width())
                                .arg(icon.height())
                                .arg(LargestDifference(icon, expected))));
        largest = std::max(largest, icon.width());
    }
    // Big enough for a task bar and Alt+Tab.
    QVERIFY(largest >= 48);
}

// Docks match a window to its menu entry by the window's class.
void ProgramDesktopTest::windowClassIsTheMenuEntrys() {
    RunningPanel panel;
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    // Instance and class, each ended by a nul.
    const QList<QByteArray> windowClass = WindowPropertyBytes(window, "WM_CLASS").split('\0');
    // The text "a", nul, "B", nul splits into "a", "B" and an empty rest, so index 1 is the class.
    QVERIFY(windowClass.size() >= 2);
    const QString startupClass = DesktopEntry(QStringLiteral("StartupWMClass"));
    QVERIFY(!startupClass.isEmpty());
    QCOMPARE(QString::fromUtf8(windowClass[1]), startupClass);
}

void ProgramDesktopTest::errorBoxIsADialogOfThePanel_data() {
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("no window manager") << false;
    QTest::newRow("openbox") << true;
}

void ProgramDesktopTest::errorBoxIsADialogOfThePanel() {
    QFETCH(bool, windowManager);
    // Started before the panel, so the program's windows appear under a running manager. Being
    // declared first, it is also destroyed after the panel.
    WindowManager manager;
    if (windowManager)
        QVERIFY2(manager.Start(), qPrintable(manager.Output()));
    RunningPanel panel;
    QVERIFY(panel.start(QStringLiteral("device = missing\n")));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    const WindowId box = WaitForWindow(errorTitle);
    QVERIFY2(box != 0, qPrintable(panel.summary()));

    const QStringList types = WindowPropertyAtoms(box, "_NET_WM_WINDOW_TYPE");
    QVERIFY(!types.isEmpty());
    // The property lists types in order of preference, so the dialog type has to come first, not
    // merely be present.
    QCOMPARE(types.front(), QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
    QCOMPARE(WindowProperty32(box, "WM_TRANSIENT_FOR"), QList<quint32>{window});
    QVERIFY(WindowPropertyAtoms(box, "_NET_WM_STATE").contains(u"_NET_WM_STATE_MODAL"_qs));

    // Neither minimise nor maximise, as functions or as buttons.
    const QList<quint32> motif = WindowProperty32(box, "_MOTIF_WM_HINTS");
    QVERIFY(motif.size() >= 3);
    // Without these two flags a window manager ignores the functions and decorations fields, and
    // the zeros checked next would mean nothing.
    QCOMPARE(motif[0] & (motifFunctionsGiven | motifDecorationsGiven),
             motifFunctionsGiven | motifDecorationsGiven);
    QCOMPARE(motif[1] & (motifFunctionAll | motifFunctionMinimize | motifFunctionMaximize), 0u);
    QCOMPARE(motif[2] & (motifDecorationAll | motifDecorationMinimize | motifDecorationMaximize),
             0u);

    // On the panel's middle, once both have their places.
    QRect boxPlace;
    QRect panelPlace;
    // Windows get their places some time after they appear, so the geometry is read again until it
    // fits. One pixel of slack covers the rounding of centres: a panel over 0 to 799 has its
    // centre at 399, a box over 300 to 500 at 400. The last places read stay in the outer
    // variables for the failure's message.
    const bool centred = WaitFor([&] {
        boxPlace = WindowGeometry(box);
        panelPlace = WindowGeometry(window);
        const QPoint offset = boxPlace.center() - panelPlace.center();
        return !boxPlace.isEmpty() && std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
    });
    // Taken before the check, so that a failure leaves a picture too.
    const QString screen = SaveScreen(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(centred, qPrintable(QStringLiteral("box at %1,%2 %3x%4, panel at %5,%6 %7x%8; see %9")
                                     .arg(boxPlace.x())
                                     .arg(boxPlace.y())
                                     .arg(boxPlace.width())
                                     .arg(boxPlace.height())
                                     .arg(panelPlace.x())
                                     .arg(panelPlace.y())
                                     .arg(panelPlace.width())
                                     .arg(panelPlace.height())
                                     .arg(screen)));
    if (windowManager) {
        QVERIFY2(manager.Framed(box), qPrintable(manager.Output()));
        // A box of a fixed size can't be maximised: openbox offers neither.
        const QStringList allowed = WindowPropertyAtoms(box, "_NET_WM_ALLOWED_ACTIONS");
        QVERIFY2(!allowed.contains(u"_NET_WM_ACTION_MAXIMIZE_HORZ"_qs) &&
                     !allowed.contains(u"_NET_WM_ACTION_MAXIMIZE_VERT"_qs) &&
                     !allowed.contains(u"_NET_WM_ACTION_RESIZE"_qs),
                 qPrintable(allowed.join(u' ')));
    }

    QVERIFY(PressKeys(box, {QStringLiteral("Return")}));
    QVERIFY2(WaitForNoWindow(errorTitle), "the error box stays after Return");
}

void ProgramDesktopTest::menuKeyThenEnterEndsTheProgram_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("F10") << QStringLiteral("F10") << false;
    QTest::newRow("Alt") << QStringLiteral("alt") << false;
    QTest::newRow("F10, openbox") << QStringLiteral("F10") << true;
    QTest::newRow("Alt, openbox") << QStringLiteral("alt") << true;
}

// The key highlights "Ende" where it stands, top left; Enter then ends the program as "Ende" does.
void ProgramDesktopTest::menuKeyThenEnterEndsTheProgram() {
    QFETCH(QString, key);
    QFETCH(bool, windowManager);
    WindowManager manager;
    if (windowManager)
        QVERIFY2(manager.Start(), qPrintable(manager.Output()));
    RunningPanel panel;
    QVERIFY(panel.start(QString()));
    const WindowId window = WaitForWindow(mainTitle);
    QVERIFY2(window != 0, qPrintable(panel.summary()));
    QVERIFY(panel.waitForTicks(1));

    // "Ende" stands in the menu bar's first 40 x 16 pixels at 96 dpi.
    const QRect ende(0, 0, 40, 16);
    // No blue before the key is pressed, so blue found later comes from the key.
    QCOMPARE(HighlightPixels(GrabWindow(window), ende), 0);
    QVERIFY(PressKeys(window, {key}));
    QImage picture;
    const bool highlighted = WaitFor([&] {
        picture = GrabWindow(window);
        // 40 x 16 / 3 is 213 in whole numbers, so at least 214 of the 640 pixels must be blue; the
        // letters of "Ende" take some of the rest.
        return HighlightPixels(picture, ende) > ende.width() * ende.height() / 3;
    });
    // The row "F10, openbox" gives ProgramDesktopTest-F10-openbox.png. The picture is the last one
    // the wait looked at, the one that decided the result.
    const QString saved = QDir::temp().filePath(
        QStringLiteral("ProgramDesktopTest-%1.png")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u',')));
    picture.save(saved);
    QVERIFY2(highlighted, qPrintable(QStringLiteral("no highlight on Ende; see ") + saved));

    QVERIFY(PressKeys(window, {QStringLiteral("Return")}));
    QVERIFY2(panel.waitForExit(), "the program keeps running");
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    const QStringList trace = TraceTexts(panel.trace());
    // Called once, and as the last call of all. The count comes first because last() needs a list
    // that isn't empty.
    QCOMPARE(trace.count(QStringLiteral("DeInitZentavo")), 1);
    QCOMPARE(trace.last(), QStringLiteral("DeInitZentavo"));
}

// Makes an application object with a GUI before the tests run, which the icon test needs for its
// pixmaps.
QTEST_MAIN(ProgramDesktopTest)
#include "ProgramDesktopTest.moc"
