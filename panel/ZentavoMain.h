// The test panel's main window: the form and its event handlers.
#pragma once

#include "ui_ZentavoMain.h"

#include <QButtonGroup>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <array>

class Gauge;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // scale: screen pixels per design pixel; by default the screen's logical DPI / 120.
    explicit TForm1(QWidget* parent = nullptr);
    TForm1(double scale, QWidget* parent);

    Ui::TForm1 ui;
    QTimer Timer1;
    // The status bar's three text panels.
    std::array<QLabel*, 3> StatusPanels{};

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
        QLabel* value;
        Gauge* negative;
        Gauge* positive;
    };

    void FormCreate();
    void SetUpStatusBar();
    void SetUpCheckList(QListWidget* list);
    void SetUpInputRows();
    // Index of the selected box type, 0 for "BNC-Box".
    int SelectedBoxTyp() const;

    double scale;
    bool shownBefore = false;
    QButtonGroup boxTypItems;
    std::array<InputRow, 12> inputRows{};
};
