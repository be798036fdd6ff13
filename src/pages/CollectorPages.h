// What the QDL-3 and KEJ-1 pages share beyond the channel grids
// (app/ChannelGrid.h): reading and writing every channel's configuration
// ("读取配置", "全部刷新") and the configuration files ("配置存盘",
// "恢复配置"), each written once for both pages.
#pragma once

#include "app/CfgFiles.h"
#include "app/ChannelGrid.h"
#include "app/ToolButtons.h"
#include "devices/CollectorCfg.h"

#include <QByteArray>
#include <QString>

#include <string>

class DVEquipment;
class QObject;
class QToolBar;
class QToolButton;
class TMainForm;

// What a run over every channel works on, taken when its handler starts.
struct CollectorConfigTarget {
    DVEquipment* device = nullptr;
    // Indices read or written: 78 on the QDL-3 (its channel count doubled),
    // 37 on the KEJ-1. Indices from analogCount on are switch records: index
    // analogCount + j is switch record j, shown in row j + 1 of switches.
    int indices = 0;
    int analogCount = 0;
    ChannelGridTarget analog;
    ChannelGridTarget switches; // grid null on the KEJ-1
};

// QDL3ReadConfigClick: asks, then reads every index (a failure other than at
// index 0 is tried once more) and redraws its row; the first failure ends
// the run with the device's error text.
void ReadAllChannelConfig(TMainForm& main, QObject* sender, const CollectorConfigTarget& target);
// QDL3RefurbishAllClick: asks, then writes every index, no retry.
void WriteAllChannelConfig(TMainForm& main, QObject* sender, const CollectorConfigTarget& target);

// "配置存盘": records 0..39 of device into a file the user names, written
// whole by WriteCfgFileWhole; an existing file only
// after "<name>文件已存在,要覆盖吗?" is answered Yes.
void SaveCollectorCfg(CollectorCfgKind kind, DVEquipment* device);
// "恢复配置": the file is parsed whole first; a refused file changes
// nothing (a record line that does not fit is named in a "格式错误:" line
// first). Then the records read take their type and parameters, every
// parameter that is no plain number adds "格式错误:" + token to the message
// window, and grid's rows are redrawn (rows beyond the grid skipped).
void LoadCollectorCfg(TMainForm& main, CollectorCfgKind kind, DVEquipment* device,
                      const ChannelGridTarget& grid);
