// The QDL-3 page (TabSheet4): the collector's channel configuration in
// AnalogGrid and SwitchGrid (shared grid handlers, app/ChannelGrid.h), the
// runs over every channel and the configuration file (CollectorPages.h), the
// sampling loop, the device clock and the control outputs, all through
// QDL3Device.
#pragma once

#include "app/ChannelGrid.h"
#include "app/Page.h"
#include "pages/CollectorPages.h"

#include <QDateTime>

class CheckToolButton;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QToolBar;
class QToolButton;
class TRadioGroup;
class TStringGrid;

class TQDL3Page : public TPage, public TChannelGridPage {
    Q_OBJECT
public:
    explicit TQDL3Page(TMainForm& main);

    QToolBar* OperationToolBar() const override { return QDL3ToolBar; }
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override { return QString::fromUtf8("采集数据"); }
    void PageShow() override;

    ChannelGridTarget GridTarget(TStringGrid* grid) override;
    TStringGrid* RefurbishGrid() override { return AnalogGrid; }

    // Handlers.
    void QDL3ReadConfigClick();
    void QDL3RefurbishAllClick();
    void QDL3SampleBtnClick();
    void QDL3TimeBtnClick();
    void QDL3SetTimeBtnClick();
    void QDL3TimeChange();
    void QDL3ControlBtnClick();
    void KEJ1HisDataClick();
    void QDL3SaveCfgClick();
    void QDL3LoadCfgClick();
    void AnalogGridSetEditText(TStringGrid* grid, int ACol, int ARow, const QString& Value);
    void AnalogGridSelectCell(TStringGrid* grid, int ACol, int ARow);

    // A device clock of six bytes YY MM DD hh mm ss as a date and time (a
    // two-digit year below 80 is 20yy, else 19yy); invalid for a clock that
    // cannot be (month 13, day 32, hour 24, ...).
    static QDateTime DeviceClock(const unsigned char (&bytes)[6]);

    // Controls.
    QToolBar* QDL3ToolBar = nullptr;
    QToolButton* QDL3ReadConfig = nullptr;
    QToolButton* QDL3Refurbish = nullptr;
    CheckToolButton* QDL3SampleBtn = nullptr;
    QToolButton* QDL3HisData = nullptr;
    QToolButton* QDL3RefurbishAll = nullptr;
    QToolButton* QDL3SaveCfg = nullptr;
    QToolButton* QDL3LoadCfg = nullptr;
    QToolButton* QDL3Control = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "量化数据"
    QCheckBox* CheckBox2 = nullptr; // "原始数据"
    QCheckBox* CheckBox3 = nullptr; // "从机时间"
    QCheckBox* CheckBox4 = nullptr; // "数字量"
    QTimeEdit* QDL3Time = nullptr;
    QDateTimeEdit* QDL3Date = nullptr;
    QPushButton* QDL3TimeBtn = nullptr;
    QPushButton* QDL3SetTimeBtn = nullptr;
    QTabWidget* QDL3PageControl = nullptr;
    TStringGrid* AnalogGrid = nullptr;
    TStringGrid* SwitchGrid = nullptr;
    QComboBox* QDL3OutChannel = nullptr;
    TRadioGroup* QDL3OutType = nullptr;

private:
    void buildControls();
    CollectorConfigTarget configTarget();
    // ReadClock and its check: an impossible clock is error 27.
    bool readClock(QDateTime& at);
    void showClock(const QDateTime& at);
    // One sampling pass: the ticked reads in their order.
    void samplePass();
};

void RegisterQDL3Page();
