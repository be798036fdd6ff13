// The QDL-2 page (TabSheet5): loads the module file "QDL2.CFG" into
// QDL2Device, shows the scaling table of one module address, reads the values
// of the modules at the address box once per click, and searches the bus for
// answering addresses. It has no polling loop and never writes to a device.
#pragma once

#include "app/CheckButton.h"
#include "app/Page.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QToolBar;
class QToolButton;
class TMainForm;
class TStringGrid;
class CommBracket;

class TQDL2Page : public TPage {
    Q_OBJECT
public:
    explicit TQDL2Page(TMainForm& main);

    // What the frame asks of the page. Hiding the page releases the sampling
    // button only, so a search goes on; the reset item ends a search.
    QToolBar* OperationToolBar() const override { return QDL2ToolBar; }
    QAbstractButton* LoopButton() const override;
    QString LoopButtonCaption() const override { return QString::fromUtf8("采集数据"); }
    void PageShow() override { TabSheet5Show(); }
    void StopLoops() override;

    // Controls (object names as the components' names).
    TStringGrid* StringGrid2 = nullptr;
    QComboBox* QDL2AddrBox = nullptr;
    QToolBar* QDL2ToolBar = nullptr;
    CheckToolButton* QDL2SearchAddrBtn = nullptr;
    QToolButton* QDL2ReadCfg = nullptr;
    QToolButton* QDL2SampleBtn = nullptr;
    QToolButton* QDL2SaveCfg = nullptr; // hidden, no action
    QToolButton* QDL2Control = nullptr; // hidden, no action
    QLineEdit* QDL2StartAddr = nullptr;
    QLineEdit* QDL2EndAddr = nullptr;
    QComboBox* ComboBox4 = nullptr; // the delay per address, in ms

    // Handlers.
    void QDL2ReadCfgClick();
    void QDL2AddrBoxChange();
    void QDL2SampleBtnClick();
    void QDL2SearchAddrBtnClick();
    // Fills StringGrid2 with the segments or switch records of the module at
    // address (the last one of the file with it); the sampled column starts
    // empty.
    void ShowQDL2Config(std::uint32_t address);
    void TabSheet5Show();

    // The texts of the system.
    static const char* const ReadFailedText;   // "读配置文件不成功"
    static const char* const SearchFailedText; // "查找地址失败，请更换通讯速率再试。"

private:
    void buildControls();
    void setTitles();
    void clearRows();
    // Column 2 of every row of rowKind: the value of the row's own channel.
    void showSampled(int rowKind, const std::function<QString(int channel)>& valueText);
    bool waitDelay(unsigned ms, const CommBracket& bracket);

    // What a row of StringGrid2 stands for: the channel of its segment or
    // record, and which kind of read fills its sampled value (index: row).
    struct RowSource {
        std::int64_t channel = -1;
        int kind = 0;
    };

    std::vector<RowSource> rowSources_;
    // The module address StringGrid2 shows (-1: none).
    std::int64_t shownAddress_ = -1;
};

// Registers the QDL-2 page with the main window (before it is built).
void RegisterQDL2Page();
