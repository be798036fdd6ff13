// The WEF page's battery history read (into the curve window) and the board
// configuration file ("配置存盘", "恢复配置").
#include "app/CfgFiles.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/StringGrid.h"
#include "app/TextCodec.h"
#include "devices/NumberText.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFBoardCfg.h"
#include "pages/HisData.h"
#include "pages/WEFBoardGrid.h"
#include "pages/WEFPage.h"
#include "platform/ui_hooks.h"

#include <QToolButton>

#include <cmath>
#include <vector>

namespace {

constexpr int HistoryGroups = 9;
} // namespace

// ---------------------------------------------------------------------------
// Battery history

void TWEFPage::WEFHisDataClick() {
    DeviceCommand cmd(Main(), WEFHisData, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return;
    if (board->GetKind() != wefkind::BAT) {
        Main().ShowStatus(QString("只能显示BAT板的历史数据！"), StatusKind::Failure);
        return;
    }
    const int channel = WEF_AnalogGrid->Selection().Top - 1;
    std::vector<HisDataRecord> records;
    {
        if (!cmd.Begin(board)) return;
        // Collected here: the window keeps what it showed until a read completes.
        std::vector<HisDataRecord> read(THisDataForm::MaxRecords);
        int count = 0;
        board->ApplyCid1Rule(WEF1Device->GetVer(), board->GetKind());
        for (int g = 0; g < HistoryGroups; ++g) {
            cmd.Step(StepText("已取", g, HistoryGroups, "组数据"));
            Main().ShowStatus(QString("正在取第") + QString::number(g + 1) + QString("组数据"),
                              StatusKind::Progress);
            ProcessMessages();
            // Each group gets the room that is left: a group that does not fit
            // it, or its own answer, fails the read.
            const int n =
                board->ReadHistory(1, channel, g, read.data() + count, THisDataForm::MaxRecords - count);
            if (n < 0) {
                cmd.Fail(QString("取历史数据不成功\r"));
                return;
            }
            if (n >= 100) {
                count += n - 100;
                break;
            }
            count += n;
        }
        if (count < 2) return;
        read.resize(static_cast<std::size_t>(count));
        records = std::move(read);
        cmd.End();
    }
    if (!HisDataForm || !HisDataForm->TakeRecords(std::move(records), channel)) return;
    HisDataForm->show();
    HisDataForm->raise();
}

// ---------------------------------------------------------------------------
// The board configuration file

namespace {

// The board the file handlers work on: the current one, but never the SIJ-1
// collector that stands in place 5 (its parameters sit one float earlier, so
// its file would shift every parameter of an AI board).
WEF_CPUABoard* FileBoard(WEF_CPUABoard* current) {
    if (!current || current == static_cast<WEF_CPUABoard*>(VOT13Device)) return nullptr;
    return current;
}

// The dialogs' default file name: the type name + ".CFG", as text.
std::string DefaultName(const WEF_CPUABoard& board) {
    const std::string bytes = WEFBoardCfgName(board);
    return Gb18030ToText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))).toStdString();
}

} // namespace

void TWEFPage::WEFSaveConfigClick() {
    if (!DevicePresent(Main(), WEF1Device)) return;
    WEF_CPUABoard* board = FileBoard(currentBoard());
    if (!board) {
        Main().ShowStatus(QString("请先选择板卡！"), StatusKind::Failure);
        return;
    }
    // A value that is no number (a board's answer can carry one) would be
    // written as "inf" or "nan", which no reader takes back: the file is not
    // written, and the cell is named.
    const ChannelGridTarget records = WEFBoardGridTarget(WEF_AnalogGrid, board);
    for (int r = 1; r <= board->GetChannelCount(); ++r)
        if (const ChannelRecord* rec = records.Channel(r))
            for (int c = 4; c <= 9; ++c)
                if (!std::isfinite(rec->FloatAt(c - 2))) {
                    Main().ShowStatus(WEF_AnalogGrid->Cell(0, r) + " " + WEF_AnalogGrid->Cell(c, 0) +
                                          QString::fromUtf8("的值不是有效数值，未保存配置文件"),
                                      StatusKind::Failure);
                    return;
                }
    std::string path = DefaultName(*board);
    if (!AskCfgSavePath(path)) return;
    WriteCfgFileWhole(path, WEFBoardCfgBytes(*board));
}

void TWEFPage::WEFLoadConfigClick() {
    if (!DevicePresent(Main(), WEF1Device)) return;
    // The file replaces the records: a drop-down open on a record's old
    // value is put away first.
    hideExtraTypeBox();
    // The board is taken now: the dialog dispatches events, and the kind
    // chosen meanwhile must not receive this board's file.
    WEF_CPUABoard* board = FileBoard(currentBoard());
    if (!board) {
        Main().ShowStatus(QString("请先选择板卡！"), StatusKind::Failure);
        return;
    }
    std::string path = DefaultName(*board);
    if (!AskCfgOpenPath(path)) return;
    std::string data;
    if (!ReadCfgFileBytes(path, data, WEFBoardCfgMaxBytes)) return;
    const WEFBoardCfgLoad load = LoadWEFBoardCfg(data, *board);
    // A line that does not fit is named first, then the file is refused.
    if (!load.ok) return ShowCfgRefusal(Main(), load.fault, load.utf8, "配置文件格式不正确!");
    for (const std::string& token : load.badTokens)
        Main().MsgAdd(QString("格式错误:") +
                      TextFileFieldToText(QByteArrayView(token.data(), static_cast<qsizetype>(token.size())),
                                          load.utf8));
    // The grids show what the records now hold (when the board is still the
    // one shown), without dispatching events in between.
    if (board != currentBoard()) return;
    const int channels = board->GetChannelCount();
    const int kind = board->GetKind();
    if (kind == wefkind::DI || kind == wefkind::DO) {
        for (int i = 0; i < channels && i + 1 < WEF_SwitchGrid->RowCount(); ++i) {
            // An output's pulse width shows as the number typing it gives.
            WEF_SwitchGrid->SetCell(1, i + 1, QString::fromStdString(board->GetCellText(1, i, -1)));
            // The DO layout has no subtype column.
            if (WEF_SwitchGrid->ColCount() > 3)
                WEF_SwitchGrid->SetCell(3, i + 1, QString::fromStdString(board->GetCellText(3, i, -1)));
        }
        return;
    }
    const ChannelGridTarget records = WEFBoardGridTarget(WEF_AnalogGrid, board);
    for (int i = 0; i < channels && i + 1 < WEF_AnalogGrid->RowCount(); ++i) {
        WEF_AnalogGridSelectCell(WEF_AnalogGrid, 1, i + 1, false);
        if (const ChannelRecord* rec = records.Channel(i + 1))
            for (int c = 4; c <= 9; ++c)
                WEF_AnalogGrid->SetCell(c, i + 1, QString::fromStdString(FormatFixed3(rec->FloatAt(c - 2))));
    }
}
