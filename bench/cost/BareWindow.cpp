// A bare Qt window with as many widgets as the panel's: the yardstick for its start and memory.
#include <QApplication>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace {

// Every QWidget below a shown TForm1 at scale 1.0, counted once with findChildren<QWidget*>():
// 35 labels, 24 gauges, 7 plain widgets, 4 radio buttons, 4 scroll bars, 2 frames, 2 lists,
// 2 track bars and one each of check box, group box, menu bar, status bar, tool button and
// version label. Count again when the form changes.
constexpr int panelWidgetCount = 86;
constexpr int columns = 6;

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The fair peer of the panel, whose labels size themselves to their texts before the window
    // is shown: measuring text sets up the font system, which the plain window does only when
    // it first paints.
    const bool sizeLabels = QCoreApplication::arguments().contains(QStringLiteral("--size-labels"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Window"));
    // The panel's window at 120 pixels per inch: 816 x 449 below a menu bar of 21.
    window.resize(816, 470);
    const int cellWidth = window.width() / columns;
    for (int i = 0; i < panelWidgetCount; ++i) {
        auto* label = new QLabel(QStringLiteral("Label%1").arg(i), &window);
        label->setGeometry(i % columns * cellWidth, i / columns * 24, cellWidth, 20);
        if (sizeLabels)
            label->adjustSize();
    }
    window.show();
    return QApplication::exec();
}
