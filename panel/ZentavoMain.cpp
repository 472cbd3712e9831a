// The test panel's handlers: start-up, the output controls, polling and the exit command.
#include "panel/ZentavoMain.h"

#include "contract/CardFacts.h"
#include "contract/ZentavoLibrary.h"
#include "controls/Gauge.h"
#include "controls/MenuBarKey.h"
#include "controls/PaintAndFlushNow.h"
#include "controls/SelfSizingLabel.h"
#include "device/InputChannelCode.h"
#include "device/Zentavo.h"
#include "panel/DesignScaling.h"
#include "panel/OpenFailureBox.h"
#include "support/NumberFormat.h"
#include "support/EndingSignalsEventLoop.h"
#include "support/Tenths.h"
#include "ui_ZentavoMain.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>

namespace {

constexpr int pollingIntervalMs = 333;
constexpr int checkListItemHeight = 16;

// The status bar in design units: docked to the bottom, three panels of 100 side by side, each
// after the first a 2-unit separator from its neighbour, below a 2-unit top border.
constexpr int statusBarHeight = 19;
constexpr int statusPanelWidth = 100;
constexpr int statusPanelSeparator = 2;
constexpr int statusPanelTop = 2;
constexpr int statusTextIndent = 2;

// What the title bar, the menu bar and the borders take of the outer size on the platform the
// window was designed on, in design units (see FormCreate).
constexpr int designFrameWidth = 8;
constexpr int designFrameHeight = 56;

const QColor blue(0, 0, 255);
const QColor aqua(0, 255, 255);

double SliderVolts(const QSlider* slider) {
    return slider->value() / 10.0;
}

void SetUpCheckList(CheckListBox* list, int itemHeight) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    list->setPalette(palette);
    list->SetItemHeight(itemHeight);
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : TForm1(DesignScaleFor(QGuiApplication::primaryScreen()), parent) {}

TForm1::TForm1(double scale, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_scale(scale) {
    // "MS Sans Serif" is rarely there; Liberation Sans keeps Arial's narrow widths, so the
    // texts fit the places the design gives them. A substitute, not a change of the form's
    // font: each font change makes controls measure their text again, and each size or family
    // measured is a font to load; the form's fonts change once, to their scaled size.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    ui->setupUi(this);
    setObjectName(QStringLiteral("Form1"));
    ScaleFromDesign(this, m_scale);
    // The form's labels size themselves to their text, whatever font the system gave them.
    for (QLabel* label : ui->centralwidget->findChildren<QLabel*>())
        label->adjustSize();

    SetUpStatusBar();
    SetUpCheckList(ui->CheckListBox1, Scaled(checkListItemHeight, m_scale));
    SetUpCheckList(ui->CheckListBox2, Scaled(checkListItemHeight, m_scale));
    SetUpInputRows();

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(pollingIntervalMs);
    Timer1.setTimerType(Qt::PreciseTimer);
    // Not started here: only a successful start-up starts it.

    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(ui->TrackBar1, &TrackBar::Change, this, &TForm1::TrackBar1Change);
    connect(ui->TrackBar2, &TrackBar::Change, this, &TForm1::TrackBar2Change);
    connect(ui->CheckListBox1, &QListWidget::itemChanged, this, &TForm1::CheckListBox1ClickCheck);
    connect(ui->Ende1, &QAction::triggered, this, &TForm1::Ende1Click);
    // Linux desktops take the keyboard into the menu bar with F10 as well as with Alt.
    AddMenuBarKey(ui->MainMenu1, QKeySequence(Qt::Key_F10));

    FormCreate();
}

TForm1::~TForm1() = default;

// Made here rather than in the form: a status bar measures its font when it is made, which in
// the form would be the design's font before it is scaled, a font loaded for nothing.
void TForm1::SetUpStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(bar);
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(Scaled(statusBarHeight, m_scale));
    const QString texts[] = {QStringLiteral("Init=?"), QStringLiteral("Vcc=?"),
                             QStringLiteral("Uref=?")};
    for (int i = 0; i < 3; ++i) {
        // Placed by hand, not added to the status bar's layout: that would put its own margins
        // around the panels and 6 pixels between them.
        auto* panel = new QLabel(texts[i], bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(Scaled(statusTextIndent, m_scale));
        const int separator = i > 0 ? statusPanelSeparator : 0;
        const int left = Scaled(i * statusPanelWidth + separator, m_scale);
        const int top = Scaled(statusPanelTop, m_scale);
        // Its width scaled by itself, as the form's controls are; it reaches the bar's bottom.
        panel->setGeometry(left, top, Scaled(statusPanelWidth - separator, m_scale),
                           bar->height() - top);
        m_statusPanels[i] = panel;
    }
}

void TForm1::SetUpInputRows() {
    const std::array<SelfSizingLabel*, zentavo::analogInputCount> values = {
        ui->Label7,  ui->Label9,  ui->Label11, ui->Label13, ui->Label15, ui->Label17,
        ui->Label19, ui->Label21, ui->Label23, ui->Label25, ui->Label27, ui->Label29};
    const std::array<Gauge*, 2 * zentavo::analogInputCount> gauges = {
        ui->Gauge1,  ui->Gauge2,  ui->Gauge3,  ui->Gauge4,  ui->Gauge5,  ui->Gauge6,
        ui->Gauge7,  ui->Gauge8,  ui->Gauge9,  ui->Gauge10, ui->Gauge11, ui->Gauge12,
        ui->Gauge13, ui->Gauge14, ui->Gauge15, ui->Gauge16, ui->Gauge17, ui->Gauge18,
        ui->Gauge19, ui->Gauge20, ui->Gauge21, ui->Gauge22, ui->Gauge23, ui->Gauge24};
    for (std::size_t n = 0; n < m_inputRows.size(); ++n) {
        InputRow& row = m_inputRows[n];
        row.value = values[n];
        row.negative = gauges[2 * n];
        row.positive = gauges[2 * n + 1];
        // Together the two gauges are one centre-zero bar of +-10 V in tenths.
        row.negative->SetMinimum(-100);
        row.negative->SetMaximum(0);
        row.negative->SetBackgroundColor(blue);
        row.negative->SetFillColor(aqua);
        row.positive->SetMinimum(0);
        row.positive->SetMaximum(100);
        row.positive->SetBackgroundColor(aqua);
        row.positive->SetFillColor(blue);
        row.negative->SetValue(0);
        row.positive->SetValue(0);
    }
}

// The creation rule gives the window's outer size from its two group panels, after scaling:
// Panel1 + Panel2 + 40 wide and Panel2 + 100 high, 824 x 505 in design units. On the platform
// the window was designed on, an outer size includes the title bar, the menu bar and the
// borders, which take 8 units of the width and 56 of the height: the rule leaves a client area
// of 816 x 449 below the menu bar, with the status bar docked at its bottom, 15 units under
// Panel2. A Qt main window holds the menu bar itself, and the window manager adds its own title
// bar and borders outside the window. So the area below the menu bar gets the client area's
// size, and the window is that plus the menu bar's height.
void TForm1::FormCreate() {
    const int clientWidth =
        ui->Panel1->width() + ui->Panel2->width() + Scaled(40 - designFrameWidth, m_scale);
    const int clientHeight = ui->Panel2->height() + Scaled(100 - designFrameHeight, m_scale);
    // As the main window's layout asks the menu bar.
    int menuHeight = ui->MainMenu1->heightForWidth(clientWidth);
    if (menuHeight < 0)
        menuHeight = ui->MainMenu1->sizeHint().height();
    resize(clientWidth, menuHeight + clientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A window restored from the task bar is shown again by the system; the start-up belongs to
    // the program's own show. It runs once the window is on screen, so that an error box
    // appears in front of it.
    if (!event->spontaneous() && !m_shownBefore) {
        m_shownBefore = true;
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
        const QSignalBlocker blocker(ui->CheckListBox1);
        ui->CheckListBox1->setEnabled(false);
        for (int i = 0; i < zentavo::portLineCount; ++i)
            ui->CheckListBox1->item(i)->setCheckState(Qt::Checked);
        ui->CheckListBox1->setEnabled(true);
    }

    const OpenOutcome opened = OpenDevice(0);
    if (opened != OpenOutcome::Opened)
        ShowOpenFailureBox(opened, this);
    if (opened != OpenOutcome::Opened || !IsDeviceReady()) {
        Timer1.stop();
        return;
    }

    m_statusPanels[0]->setText(QStringLiteral("Init = OK "));
    m_statusPanels[1]->setText(QStringLiteral("Vcc=") + FormatGeneral(GetUDC(), 4) +
                               QStringLiteral(" V"));
    m_statusPanels[2]->setText(QStringLiteral("Vref=") + FormatGeneral(GetADRefVoltage(), 4) +
                               QStringLiteral(" V"));
    putDAVolt(1, 0.0f, 1);
    putDAVolt(2, 0.0f, 1);
    SetDigitalPortP0(255);
    Timer1.start();
}

void TForm1::TrackBar1Change() {
    const double volts = SliderVolts(ui->TrackBar1);
    ui->Label2->SetTextAndAdjustSize(FormatGeneral(volts, 15) + QStringLiteral(" V"));
    putDAVolt(1, static_cast<float>(volts), 1);
}

void TForm1::TrackBar2Change() {
    const double volts = SliderVolts(ui->TrackBar2);
    ui->Label3->SetTextAndAdjustSize(FormatGeneral(volts, 15) + QStringLiteral(" V"));
    putDAVolt(2, static_cast<float>(volts), 1);
}

void TForm1::CheckListBox1ClickCheck() {
    unsigned char port = 0;
    for (int i = 0; i < zentavo::portLineCount; ++i) {
        if (ui->CheckListBox1->item(i)->checkState() == Qt::Checked)
            port |= static_cast<unsigned char>(1u << i);
    }
    SetDigitalPortP0(port);
}

int TForm1::SelectedBoxTyp() const {
    return ui->SelectBoxTyp->ItemIndex();
}

void TForm1::Timer1Timer() {
    const InputMode mode = !ui->Single->isChecked() ? InputMode::Differential
                           : SelectedBoxTyp() == 0  ? InputMode::SingleEndedSequential
                                                    : InputMode::SingleEndedInterleaved;
    for (std::size_t n = 0; n < m_inputRows.size(); ++n) {
        // A slow card takes long for a tick; a signal to end the program ends it between two
        // readings, and the readings done so far stay shown.
        if (n > 0 && EndingUnderWay())
            return;
        const InputRow& row = m_inputRows[n];
        const auto channel = static_cast<std::uint8_t>(n + 1);
        const double volts = getADV(1, InputChannelCode(channel, mode));
        row.value->SetTextAndAdjustSize(FormatFixed(volts, 4, 3) + QStringLiteral(" V"));
        const int tenths = ReadingToTenths(volts);
        // The row's two bars reach the screen in one flush.
        const FlushesTogether rowBars;
        row.negative->SetValue(tenths);
        row.positive->SetValue(tenths);
    }

    if (EndingUnderWay())
        return;
    const unsigned char port = GetDigitalPortP1();
    for (int i = 0; i < zentavo::portLineCount; ++i) {
        ui->CheckListBox2->item(i)->setCheckState((port >> i) & 1u ? Qt::Checked : Qt::Unchecked);
    }
}

void TForm1::Ende1Click() {
    QCoreApplication::quit();
}
