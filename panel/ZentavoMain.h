// The test panel's main window: the form and its event handlers.
#pragma once

#include "contract/CardFacts.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>

class Gauge;
class QLabel;
class SelfSizingLabel;

namespace Ui { // NOLINT(readability-identifier-naming): uic names it
class TForm1;
}

// The controls keep the form's names as object names (findChild<QLabel*>("Label15")), the
// status bar's three panels are "StatusPanel0" to "StatusPanel2", and the polling timer is
// "Timer1".
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // scale: logical pixels per design unit; by default the screen's logical DPI / 120.
    explicit TForm1(QWidget* parent = nullptr);
    TForm1(double scale, QWidget* parent);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

public Q_SLOTS:
    void FormShow();
    void TrackBar1Change();
    void TrackBar2Change();
    void CheckListBox1ClickCheck();
    void Timer1Timer();
    void Ende1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct InputRow {
        SelfSizingLabel* value;
        Gauge* negative;
        Gauge* positive;
    };

    void FormCreate();
    void SetUpStatusBar();
    void SetUpInputRows();
    // Index of the selected box type, 0 for "BNC-Box".
    int SelectedBoxTyp() const;

    std::unique_ptr<Ui::TForm1> ui;
    QTimer Timer1{this};
    // The status bar's three text panels.
    std::array<QLabel*, 3> m_statusPanels{};
    double m_scale;
    bool m_shownBefore = false;
    std::array<InputRow, zentavo::analogInputCount> m_inputRows{};
};
