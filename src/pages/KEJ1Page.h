// The KEJ-1 page (TabSheet3): the battery monitor's channel configuration in
// StringGrid3 (shared grid handlers, app/ChannelGrid.h) with the runs over
// every channel and the configuration file (CollectorPages.h), the sampling
// loop with its six optional reads, the cell-voltage bar chart, and the
// device clock, boost-charge threshold and sampling mode, all through
// KEJ1Device.
#pragma once

#include "app/ChannelGrid.h"
#include "app/Page.h"
#include "pages/CollectorPages.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class CheckToolButton;
class CommBracket;
class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QToolBar;
class QToolButton;
class TStringGrid;

// The device's clock text (12 hex digits: seconds, minutes, hours, day,
// month, year, a pair each) as the page shows it, "YY-MM-DD hh:mm:ss": the
// pairs as bytes in reverse order, two upper-case hex digits each. Always 17
// characters: a pair that is missing or not two hex digits shows as "??".
std::string FormatDeviceTime(std::string_view deviceText);

// The page's clock text "YY-MM-DD hh:mm:ss" as the device's 12 digits
// (seconds first). Only the first 17 characters count; nothing when they
// are fewer, a separator is not in its place ("-" at 2 and 5, ":" at 11 and
// 14) or a field character is not a decimal digit.
std::optional<std::string> DeviceClockText(std::string_view pageText);

// The boost-charge threshold as the page shows it: the single value widened,
// in general notation with 15 significant digits (2.35 shows 2.34999990463257).
QString BoostThresholdText(float value);

// A grid of equal cells that its owner paints (the bar chart): no fixed
// cells, no lines, no scroll bars. Each paint fills every cell with the
// window colour, the selected cell (when it lies inside the grid) with the
// highlight colour, and then hands the cell to OnDrawCell.
class TDrawGrid : public QWidget {
    Q_OBJECT
public:
    enum : int { gdSelected = 1 };
    // canvas, ACol, ARow, Rect (the cell), State.
    using DrawCellHandler = std::function<void(QPainter&, int, int, const QRect&, int)>;

    TDrawGrid(int cols, int rows, int colWidth, int rowHeight, QWidget* parent = nullptr);

    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }
    QRect CellRect(int ACol, int ARow) const;
    // The selected cell; a cell outside the grid highlights nothing.
    int Col() const { return col_; }
    int Row() const { return row_; }
    void SetSelection(int ACol, int ARow);

    DrawCellHandler OnDrawCell;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int cols_, rows_, colWidth_, rowHeight_;
    int col_ = 0, row_ = 0;
};

class TKEJ1Page : public TPage, public TChannelGridPage {
    Q_OBJECT
public:
    static constexpr int GridRows = 38; // title row and channels 0..36
    static constexpr int BarCells = 30;
    static constexpr int BarWidth = 7;
    static constexpr int BarHeight = 108;
    // A cell voltage of this or more fills its bar.
    static constexpr double FullBar = 2.5;

    explicit TKEJ1Page(TMainForm& main);

    QToolBar* OperationToolBar() const override { return KEJToolBar; }
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override { return QString::fromUtf8("采集数据"); }
    void PageShow() override;

    ChannelGridTarget GridTarget(TStringGrid* grid) override;
    TStringGrid* RefurbishGrid() override { return StringGrid3; }

    // Handlers (the runs over every channel keep the QDL-3 page's names).
    void QDL3ReadConfigClick();
    void QDL3RefurbishAllClick();
    void KEJ1HisDataClick();
    void KEJ1SaveCfgClick();
    void KEJ1LoadCfgClick();
    void StringGrid3SetEditText(int ACol, int ARow, const QString& Value);
    void StringGrid3SelectCell(int ACol, int ARow);
    void KEJ1SampleBtnClick();
    void KEJ1BARClick();
    void DrawGrid1DrawCell(QPainter& canvas, int ACol, int ARow, const QRect& Rect, int State);
    void KEJ1TimeBtnClick();
    void KEJSetTimeBtnClick();
    void KEJ1BoostChargeValueBtnClick();
    void KEJ1SetBoostChargeValueBtnClick();
    void KEJ1SampleSpeedBtnClick();
    void KEJ1SetSampleSpeedBtnClick();

    QToolBar* KEJToolBar = nullptr;
    QToolButton* KEJ1ReadConfig = nullptr;
    QToolButton* KEJ1Refurbish = nullptr;
    CheckToolButton* KEJ1SampleBtn = nullptr;
    QToolButton* KEJ1HisData = nullptr;
    QToolButton* KEJ1RefurbishAll = nullptr;
    QToolButton* KEJ1SaveCfg = nullptr;
    QToolButton* KEJ1LoadCfg = nullptr;
    CheckToolButton* KEJ1BAR = nullptr;
    QAction* KEJ1HisDataAction = nullptr;
    TStringGrid* StringGrid3 = nullptr;
    // The panel above the grid: the tool bar with the options and lamps
    // below it and the bar chart beside them, the settings row underneath.
    QWidget* TopPanel = nullptr;
    QCheckBox* CheckBox11 = nullptr; // "量化数据"
    QCheckBox* CheckBox12 = nullptr; // "原始数据"
    QCheckBox* CheckBox13 = nullptr; // "从机时间"
    QCheckBox* CheckBox14 = nullptr; // "均充门限"
    QCheckBox* CheckBox15 = nullptr; // "采样方式"
    QCheckBox* CheckBox16 = nullptr; // "熔丝状态"
    QToolButton* KEJ1TimeBtn = nullptr;
    QLineEdit* KEJTIME = nullptr;
    QPushButton* KEJSetTimeBtn = nullptr;
    QPushButton* KEJ1BoostChargeValueBtn = nullptr;
    QLineEdit* BoostChargeValue = nullptr;
    QPushButton* KEJ1SetBoostChargeValueBtn = nullptr;
    QPushButton* KEJ1SampleSpeedBtn = nullptr;
    QComboBox* SampleMode = nullptr;
    QPushButton* KEJ1SetSampleSpeedBtn = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* GreenLamp = nullptr;
    QLabel* RedLamp = nullptr;
    TDrawGrid* DrawGrid1 = nullptr;

private:
    void buildToolBar();
    void buildPanel(QGridLayout* top);
    // One sampling pass: the ticked reads in their order.
    void samplePass();
    void showValues(int k);
    void showSampleMode();
};

void RegisterKEJ1Page();
