/*
 * Reads and writes every channel's configuration on a collector device, and saves or restores its
 * channel records through configuration files. Both channel runs go through one DeviceCommand:
 * Ready, a confirmation, Begin, then one Step and status line per index. The first failing index
 * hides the copy animation and ends the run through Fail. The file functions let the user choose a
 * path before any device record is read or changed.
 */
#include "pages/CollectorPages.h"

#include "app/CfgFiles.h"
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/StringGrid.h"
#include "app/TextCodec.h"
#include "devices/DVEquipment.h"
#include "devices/TextBytes.h"
#include "platform/ui_hooks.h"

#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Does nothing when the main window has no copy animation widget.
void ShowAnimation(TMainForm& main, bool on) {
    if (!main.AnimateCopy) return;
    main.AnimateCopy->setVisible(on);
}

} // namespace

void ReadAllChannelConfig(TMainForm& main, QObject* sender, const CollectorConfigTarget& t) {
    DeviceCommand cmd(main, sender, t.device);
    if (!cmd.Ready()) return;
    if (MessageBox("确实要读取全部配置吗？", "操作确认", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    if (!cmd.Begin()) return;
    ShowAnimation(main, true);
    for (int i = 0; i < t.indices; ++i) {
        cmd.Step(StepText("已读取", i, t.indices, "通道"));
        main.ShowStatus("正在读取第" + QString::number(i) + "通道配置...", StatusKind::Progress);
        ProcessMessages();
        bool ok = t.device->ReadChannelParams(i);
        // A failed read is tried once more, except at index 0 or once the command was stopped; if
        // index 5 fails twice, the run ends with "读取第5通道配置时出错".
        if (!ok && i != 0 && !cmd.Stopped()) ok = t.device->ReadChannelParams(i);
        if (!ok) {
            ShowAnimation(main, false);
            return cmd.Fail("读取第" + QString::number(i) + "通道配置时出错:\r");
        }
        // Lower indices redraw analog row i + 1; the rest go to switch cells, so with analogCount
        // 39, index 40 refreshes cell (1, 2). Without a refreshCell, switch records are read but
        // not redrawn.
        if (i < t.analogCount)
            t.analog.RefreshRow(i + 1);
        else if (t.switches.refreshCell)
            t.switches.refreshCell(1, i - t.analogCount + 1);
        ProcessMessages();
    }
    ShowAnimation(main, false);
    main.ShowStatus("操作成功", StatusKind::Success);
}

void WriteAllChannelConfig(TMainForm& main, QObject* sender, const CollectorConfigTarget& t) {
    DeviceCommand cmd(main, sender, t.device);
    if (!cmd.Ready()) return;
    // Unlike the read, Begin comes before the question, and a refused Begin is shown as a
    // cancelled refresh.
    if (!cmd.Begin()) {
        main.ShowStatus("刷新被取消", StatusKind::Progress);
        return;
    }
    if (MessageBox("确实要刷新全部配置吗？", "刷新确认", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) {
        main.ShowStatus("刷新被取消", StatusKind::Progress);
        return;
    }
    main.ShowStatus("正在刷新，请稍候...", StatusKind::Progress);
    ShowAnimation(main, true);
    for (int i = 0; i < t.indices; ++i) {
        cmd.Step(StepText("已写入", i, t.indices, "通道"));
        main.ShowStatus("正在刷新第" + QString::number(i) + "通道...", StatusKind::Progress);
        if (!t.device->WriteChannelParams(i)) {
            ShowAnimation(main, false);
            return cmd.Fail("刷新第" + QString::number(i) + "通道配置时出错:\r");
        }
    }
    ShowAnimation(main, false);
    main.ShowStatus("刷新成功！", StatusKind::Success);
}

void SaveCollectorCfg(CollectorCfgKind kind, DVEquipment* device) {
    if (!device) return;
    std::string path = CollectorCfg::DefaultName(kind);
    if (!AskCfgSavePath(path)) return;
    // Slots the device returns no record for stay as the array was built.
    ChannelRecord records[CollectorCfg::RecordsWritten];
    for (int i = 0; i < CollectorCfg::RecordsWritten; ++i)
        if (const ChannelRecord* r = device->GetChannelRecord(i)) records[i] = *r;
    // The text is ASCII: the same bytes in GB18030.
    WriteCfgFileWhole(path, WriteCollectorCfg(kind, records));
}

void LoadCollectorCfg(TMainForm& main, CollectorCfgKind kind, DVEquipment* device,
                      const ChannelGridTarget& grid) {
    if (!device) return;
    std::string path = CollectorCfg::DefaultName(kind);
    if (!AskCfgOpenPath(path)) return;
    std::string bytes;
    // An unreadable file, or one above MaxFileBytes, ends the load before any record changes.
    if (!ReadCfgFileBytes(path, bytes, CollectorCfg::MaxFileBytes)) return;
    const std::string_view text(bytes);
    const CollectorCfgReadResult result = ReadCollectorCfg(kind, text);
    // Decides how the refusal and each format-error token are decoded for the message window.
    const bool utf8 = IsWholeFileUtf8(text);
    // A line that does not fit is named in the message window, then the file
    // is refused as a whole.
    if (!result.ok) return ShowCfgRefusal(main, result.fault, utf8, "配置文件格式不正确!");
    for (const std::string& token : result.formatErrors)
        main.MsgAdd("格式错误:" + TextFileFieldToText(QByteArrayView(token.data(), token.size()), utf8));
    for (int i = 0; i < static_cast<int>(result.records.size()); ++i) {
        // Records past what the device holds are skipped. Only rows the grid has are redrawn,
        // record i going to row i + 1.
        ChannelRecord* r = device->GetChannelRecord(i);
        if (!r) continue;
        r->type = result.records[i].type;
        for (int k = 0; k < CollectorCfg::ParamCount; ++k)
            r->SetFloat(CollectorCfg::FirstParam + k, result.records[i].params[k]);
        if (grid.grid && i + 1 < grid.grid->RowCount()) grid.RefreshRow(i + 1);
    }
}
