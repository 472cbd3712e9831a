// The panel's form built from stock Qt classes only: the yardstick of cost/compare.sh for what
// the panel's own code adds to its start.
//
// The form is the panel's own, turned into stock classes by the build (StockForm.ui: a gauge is
// a QProgressBar, the track bars QSliders, the radio group a QGroupBox, the check lists
// QListWidgets, the version label a QLabel), so it has the same widgets, places and texts. Like
// the panel's window it shows its fonts at the pixel heights the form gives, sizes its labels to
// their texts before it is shown and has three text panels in its status bar; none of the
// panel's code is in it.
#include "ui_StockForm.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

namespace {

// The status bar's three panels, as the panel places them at 120 pixels per inch.
constexpr int statusPanelWidth = 100;
constexpr int statusBarHeight = 19;

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    Ui::TForm1 ui;
    ui.setupUi(&window);
    // The form keeps each font's height in pixels in its point-size field.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->testAttribute(Qt::WA_SetFont) && widget->font().pointSize() > 0) {
            QFont font = widget->font();
            font.setPixelSize(font.pointSize());
            widget->setFont(font);
        }
    }
    QFont formFont = window.font();
    formFont.setFamilies(
        {formFont.family(), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    window.setFont(formFont);
    for (QLabel* label : ui.centralwidget->findChildren<QLabel*>())
        label->adjustSize();
    ui.StatusBar1->setFixedHeight(statusBarHeight);
    const QString texts[] = {QStringLiteral("Init=?"), QStringLiteral("Vcc=?"),
                             QStringLiteral("Uref=?")};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(texts[i], ui.StatusBar1);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setGeometry(i * statusPanelWidth, 2, statusPanelWidth, statusBarHeight - 2);
    }
    // The panel's window at 120 pixels per inch: 816 x 449 below a menu bar of 21.
    window.resize(816, 470);
    window.show();
    return QApplication::exec();
}
