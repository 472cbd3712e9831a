// The test panel's handlers: start-up, the output controls, polling and the exit command.
#include "panel/ZentavoMain.h"

#include "controls/Gauge.h"
#include "device/InputChannelCode.h"
#include "device/Zentavo.h"
#include "device/ZentavoLibrary.h"
#include "panel/DesignScaling.h"
#include "panel/OpenFailureBox.h"
#include "support/NumberFormat.h"
#include "support/Tenths.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

namespace {

constexpr int PollingIntervalMs = 333;
constexpr int StatusPanelWidth = 100;
constexpr int StatusBarHeight = 19;
constexpr int CheckListItemHeight = 16;

const QColor Blue(0, 0, 255);
const QColor Aqua(0, 255, 255);

// Labels that size themselves to their text, as the form's value labels do.
void ShowCaption(QLabel* label, const QString& text) {
    if (label->text() == text)
        return;
    label->setText(text);
    label->adjustSize();
}

double SliderVolts(const QSlider* slider) {
    return slider->value() / 10.0;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : TForm1(DesignScaleFor(QGuiApplication::primaryScreen()), parent) {}

TForm1::TForm1(double scale, QWidget* parent) : QMainWindow(parent), scale(scale) {
    ui.setupUi(this);
    setObjectName(QStringLiteral("Form1"));
    // "MS Sans Serif" is rarely there; Liberation Sans keeps Arial's narrow widths, so the
    // texts fit the places the design gives them.
    QFont formFont = font();
    formFont.setFamilies(
        {font().family(), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    formFont.setStyleHint(QFont::SansSerif);
    setFont(formFont);
    ScaleFromDesign(this, scale);
    // The form's labels size themselves to their text, whatever font the system gave them.
    for (QLabel* label : ui.centralwidget->findChildren<QLabel*>())
        label->adjustSize();

    SetUpStatusBar();
    SetUpCheckList(ui.CheckListBox1);
    SetUpCheckList(ui.CheckListBox2);
    SetUpInputRows();
    const auto boxTypButtons = {ui.SelectBoxTypItem0, ui.SelectBoxTypItem1, ui.SelectBoxTypItem2,
                                ui.SelectBoxTypItem3};
    int id = 0;
    for (QRadioButton* button : boxTypButtons)
        boxTypItems.addButton(button, id++);

    Timer1.setInterval(PollingIntervalMs);
    Timer1.setTimerType(Qt::PreciseTimer);
    // Not started here: only a successful start-up starts it.

    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ui.TrackBar1, &TrackBar::Change, this, &TForm1::TrackBar1Change);
    connect(ui.TrackBar2, &TrackBar::Change, this, &TForm1::TrackBar2Change);
    connect(ui.CheckListBox1, &QListWidget::itemChanged, this, &TForm1::CheckListBox1ClickCheck);
    connect(ui.Ende1, &QAction::triggered, this, &TForm1::Ende1Click);

    FormCreate();
}

void TForm1::SetUpStatusBar() {
    ui.StatusBar1->setSizeGripEnabled(false);
    ui.StatusBar1->setFixedHeight(Scaled(StatusBarHeight, scale));
    const QString texts[] = {QStringLiteral("Init=?"), QStringLiteral("Vcc=?"),
                             QStringLiteral("Uref=?")};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(texts[i], ui.StatusBar1);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFixedWidth(Scaled(StatusPanelWidth, scale));
        ui.StatusBar1->addWidget(panel);
        StatusPanels[i] = panel;
    }
}

void TForm1::SetUpCheckList(QListWidget* list) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    list->setPalette(palette);
    list->setUniformItemSizes(true);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSizeHint(QSize(0, Scaled(CheckListItemHeight, scale)));
}

void TForm1::SetUpInputRows() {
    const std::array<QLabel*, 12> values = {ui.Label7,  ui.Label9,  ui.Label11, ui.Label13,
                                            ui.Label15, ui.Label17, ui.Label19, ui.Label21,
                                            ui.Label23, ui.Label25, ui.Label27, ui.Label29};
    const std::array<Gauge*, 24> gauges = {
        ui.Gauge1,  ui.Gauge2,  ui.Gauge3,  ui.Gauge4,  ui.Gauge5,  ui.Gauge6,
        ui.Gauge7,  ui.Gauge8,  ui.Gauge9,  ui.Gauge10, ui.Gauge11, ui.Gauge12,
        ui.Gauge13, ui.Gauge14, ui.Gauge15, ui.Gauge16, ui.Gauge17, ui.Gauge18,
        ui.Gauge19, ui.Gauge20, ui.Gauge21, ui.Gauge22, ui.Gauge23, ui.Gauge24};
    for (std::size_t n = 0; n < inputRows.size(); ++n) {
        InputRow& row = inputRows[n];
        row.value = values[n];
        row.negative = gauges[2 * n];
        row.positive = gauges[2 * n + 1];
        // Together the two gauges are one centre-zero bar of +-10 V in tenths.
        row.negative->setMinimum(-100);
        row.negative->setMaximum(0);
        row.negative->setBackgroundColor(Blue);
        row.negative->setFillColor(Aqua);
        row.positive->setMinimum(0);
        row.positive->setMaximum(100);
        row.positive->setBackgroundColor(Aqua);
        row.positive->setFillColor(Blue);
        row.negative->setValue(0);
        row.positive->setValue(0);
    }
}

void TForm1::FormCreate() {
    resize(ui.Panel1->width() + ui.Panel2->width() + 40, ui.Panel2->height() + 100);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from the task bar is shown again by the system; the start-up belongs to
    // the program's own show. It runs once the window is on screen, so that an error box
    // appears in front of it.
    if (!event->spontaneous() && !shownBefore) {
        shownBefore = true;
        QMetaObject::invokeMethod(this, &TForm1::FormShow, Qt::QueuedConnection);
    }
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange)
        RefreshDecimalSeparator();
    QMainWindow::changeEvent(event);
}

void TForm1::FormShow() {
    {
        // Marks set here are the program's, not the user's: no port write.
        const QSignalBlocker blocker(ui.CheckListBox1);
        ui.CheckListBox1->setEnabled(false);
        for (int i = 0; i < 8; ++i)
            ui.CheckListBox1->item(i)->setCheckState(Qt::Checked);
        ui.CheckListBox1->setEnabled(true);
    }

    const OpenOutcome opened = OpenDevice(0);
    if (opened != OpenOutcome::Opened)
        ShowOpenFailureBox(opened);
    if (opened != OpenOutcome::Opened || !IsDeviceReady()) {
        Timer1.stop();
        return;
    }

    StatusPanels[0]->setText(QStringLiteral("Init = OK "));
    StatusPanels[1]->setText(QStringLiteral("Vcc=") + FormatGeneral(GetUDC(), 4) +
                             QStringLiteral(" V"));
    StatusPanels[2]->setText(QStringLiteral("Vref=") + FormatGeneral(GetADRefVoltage(), 4) +
                             QStringLiteral(" V"));
    putDAVolt(1, 0.0f, 1);
    putDAVolt(2, 0.0f, 1);
    SetDigitalPortP0(255);
    Timer1.start();
}

void TForm1::TrackBar1Change() {
    const double volts = SliderVolts(ui.TrackBar1);
    ShowCaption(ui.Label2, FormatGeneral(volts, 15) + QStringLiteral(" V"));
    putDAVolt(1, static_cast<float>(volts), 1);
}

void TForm1::TrackBar2Change() {
    const double volts = SliderVolts(ui.TrackBar2);
    ShowCaption(ui.Label3, FormatGeneral(volts, 15) + QStringLiteral(" V"));
    putDAVolt(2, static_cast<float>(volts), 1);
}

void TForm1::CheckListBox1ClickCheck() {
    unsigned char port = 0;
    for (int i = 0; i < 8; ++i) {
        if (ui.CheckListBox1->item(i)->checkState() == Qt::Checked)
            port |= static_cast<unsigned char>(1u << i);
    }
    SetDigitalPortP0(port);
}

int TForm1::SelectedBoxTyp() const {
    return boxTypItems.checkedId();
}

void TForm1::Timer1Timer() {
    const InputMode mode = !ui.Single->isChecked() ? InputMode::Differential
                           : SelectedBoxTyp() == 0 ? InputMode::SingleEndedSequential
                                                   : InputMode::SingleEndedInterleaved;
    for (std::size_t n = 0; n < inputRows.size(); ++n) {
        const InputRow& row = inputRows[n];
        const auto channel = static_cast<std::uint8_t>(n + 1);
        const double volts = getADV(1, InputChannelCode(channel, mode));
        ShowCaption(row.value, FormatFixed(volts, 4, 3) + QStringLiteral(" V"));
        const int tenths = ReadingToTenths(volts);
        row.negative->setValue(tenths);
        row.positive->setValue(tenths);
    }

    const unsigned char port = GetDigitalPortP1();
    for (int i = 0; i < 8; ++i) {
        ui.CheckListBox2->item(i)->setCheckState((port >> i) & 1u ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm1::Ende1Click() {
    QCoreApplication::quit();
}
