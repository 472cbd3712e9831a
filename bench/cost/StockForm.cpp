// The panel's form built from stock Qt classes only: the yardstick of cost/compare.sh for what
// the panel's own code adds to its start.
//
// The form is the panel's own, turned into stock classes by the build (StockForm.ui: a gauge is
// a QProgressBar, the track bars QSliders, the radio group a QGroupBox, the check lists
// QListWidgets, the version label a QLabel), so it has the same widgets, places and texts. Like
// the panel's window it shows its fonts at the pixel heights the form gives (at 120 pixels per
// inch, where the panel's design units are pixels), sizes its labels to their texts before it
// is shown and has three text panels in its status bar; none of the panel's code is in it.
#include "ui_StockForm.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace {

// The status bar's three panels, as the panel places them at 120 pixels per inch.
constexpr int statusPanelWidth = 100;
constexpr int statusBarHeight = 19;

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The panel's fonts, as the panel gets them: the family substituted, each font set once.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QMainWindow window;
    Ui::TForm1 ui;
    ui.setupUi(&window);
    // The form keeps each font's height in pixels in its point-size field.
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        if (widget->testAttribute(Qt::WA_SetFont) && widget->font().pointSize() > 0) {
            QFont font = widget->font();
            font.setPixelSize(font.pointSize());
            widget->setFont(font);
        }
    }
    // What the panel's version label shows, read from the panel's file.
    ui.VersionLabel1->setText(QStringLiteral("File Version: " ZENTAVO_FILE_VERSION));
    for (QLabel* label : ui.centralwidget->findChildren<QLabel*>())
        label->adjustSize();
    // The panel makes its status bar itself, once its fonts are set.
    auto* bar = new QStatusBar(&window);
    window.setStatusBar(bar);
    bar->setFixedHeight(statusBarHeight);
    const QString texts[] = {QStringLiteral("Init=?"), QStringLiteral("Vcc=?"),
                             QStringLiteral("Uref=?")};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(texts[i], bar);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setGeometry(i * statusPanelWidth, 2, statusPanelWidth, statusBarHeight - 2);
    }
    // The panel's window at 120 pixels per inch: 816 x 449 below a menu bar of 21.
    window.resize(816, 470);
    window.show();
    return QApplication::exec();
}
