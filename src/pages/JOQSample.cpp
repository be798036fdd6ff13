// The JOQ page's sampling loop: the "采集" button samples the concentrator's
// signals once per Timer1 tick until it is raised again, through the shared
// polling loop and its counters. The sampling option ("采集选项") chooses
// what a pass reads: the blocks of 100 signals before filtering, or the kept
// analogue, kept switch or all kept signals. The values land in JOQDevice's
// table and the signal list shows them for the selected device.
//
// The table and the option may change while a read waits for its answer (the
// table handlers do not test CommBusy): every pass reads the option afresh,
// and every refresh looks at the lists as they stand after the answer.
#include "pages/JOQPage.h"

#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "devices/JOQ.h"

#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <span>

namespace {

// The options of JOQSampleRadioGroup.
enum SampleOption {
    BlocksBeforeFilter = 0, // "过滤前所有数据"
    KeptAnalog = 1,         // "过滤后所有模拟量"
    KeptSwitch = 2,         // "过滤后所有开关量"
    KeptData = 3,           // "过滤后所有数据"
};

// The most blocks a pass asks for: a version-2 table holds up to 1800
// signals, and the loop stops short of the eighteenth block (blocks above
// the device's group limit fail without traffic).
constexpr int MaxBlocks = 17;
constexpr int ValueBufferFloats = 1800;

} // namespace

void TJOQPage::refreshSelectedSignals() {
    for (QTreeWidgetItem* row : JOQEquipList->selectedItems())
        JOQEquipListSelectItem(row, true);
}

void TJOQPage::JOQSampleClick() {
    std::array<float, ValueBufferFloats> values{};
    CommBracket* held = nullptr;
    int groups = 0;
    auto error = [] { return DeviceErrorText(JOQDevice); };

    PollingLoop loop;
    loop.button = JOQSample;
    loop.begin = [&](CommBracket& b) {
        held = &b;
        return BeginDeviceBracket(Main(), b, JOQSample, JOQDevice);
    };
    loop.started = [&] {
        // Whole blocks only: 200 signals are blocks 0 and 1, not an empty
        // block 2 asked on every pass.
        const int total = JOQDevice->GetSignalTotal();
        groups = std::min((total + DVJOQ::BlockSignals - 1) / DVJOQ::BlockSignals, MaxBlocks);
    };
    loop.pass = [&] {
        const int option = JOQSampleRadioGroup->ItemIndex();
        if (option == BlocksBeforeFilter) {
            if (groups == 0) return; // an empty table: no pass
            for (int g = 0; g < groups; ++g) {
                // A bracket ended by the reset item leaves no channel for
                // the rest of the pass.
                if (!held->Held()) return;
                const auto block = std::span<float>(values).subspan(
                    static_cast<std::size_t>(g) * DVJOQ::BlockSignals, DVJOQ::BlockSignals);
                Main().PollRead(
                    QString::fromUtf8("正在采集过滤前所有数据..."),
                    [&] { return JOQDevice->ReadAnalogBlock(block, g); },
                    [&] {
                        // The signal list is refreshed when the ordinals it
                        // shows meet the block's.
                        const int shown = JOQSignalListView->topLevelItemCount();
                        const int first =
                            shown > 0
                                ? static_cast<int>(LenientInt(JOQSignalListView->topLevelItem(0)->text(0)))
                                : 0;
                        if ((g + 1) * DVJOQ::BlockSignals >= first &&
                            first + shown >= g * DVJOQ::BlockSignals)
                            refreshSelectedSignals();
                    },
                    error);
            }
            return;
        }
        bool (DVJOQ::*read)() = nullptr;
        switch (option) {
        case KeptAnalog:
            read = &DVJOQ::ReadAllAnalog;
            break;
        case KeptSwitch:
            read = &DVJOQ::ReadAllSwitch;
            break;
        case KeptData:
            read = &DVJOQ::ReadAllData;
            break;
        default:
            // No option chosen: the pass is counted and reads nothing.
            Main().CountRead();
            return;
        }
        Main().PollRead(
            {}, [&] { return (JOQDevice->*read)(); }, [this] { refreshSelectedSignals(); }, error);
    };
    Main().RunPollingLoop(loop);
}
