// The JOQ page's table side: the equipment list that mirrors JOQDevice's
// table row for row, the signal list with its type and filter flags, the
// table read from and written to the concentrator, and "JOQ.CFG".
#include "pages/JOQPage.h"

#include "app/CfgFiles.h"
#include "app/DllTestMain.h"
#include "app/LampList.h"
#include "app/OperationBracket.h"
#include "app/TextCodec.h"
#include "devices/JOQ.h"
#include "devices/JOQConfigFile.h"
#include "devices/TextBytes.h"
#include "pages/JOQEquipForm.h"

#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

namespace {

// What a list row carries besides its texts.
constexpr int ImageRole = Qt::UserRole;
constexpr int StateImageRole = Qt::UserRole + 1;
// Serials start at 1 (nextSerial_), so 0 means "no row": RowBySerial returns null for it, and
// shownSerial_ is 0 while the signal list shows nothing. A row's serial ties it to an open
// equipment window and to the signal list. A row that gets a new serial is cut off from both.
constexpr int SerialRole = Qt::UserRole + 2;

const char* const FormatText = "文件格式不对！";

} // namespace

// ---- list helpers -------------------------------------------------------------

long long TJOQPage::LenientInt(const QString& text) {
    // The digits are read from the UTF-8 bytes, so any non-ASCII character ends the number. For
    // example, "  -12ab" skips two spaces, takes the minus sign, reads 1 and 2, and gives -12.
    const std::string s = text.toStdString();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - '0'), 1'000'000'000'000LL);
    return negative ? -v : v;
}

QString TJOQPage::ValueText(std::uint32_t valueKind, float value) {
    // A nonzero value kind shows the float's raw bit pattern in hex rather than a number. For
    // example, 1.0f gives "3f800000".
    if (valueKind != 0) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return QString::asprintf("%x", bits);
    }
    // From a magnitude of 1e9 upward, exponent form replaces fixed form, which would otherwise
    // print long digit runs. For example, 2.5e9 gives "2.50000000E+09", while 12.3456 gives
    // "12.346".
    if (std::fabs(value) >= 1e9f) return QString::asprintf("%.8E", static_cast<double>(value));
    return QString::asprintf("%.3f", static_cast<double>(value));
}

int TJOQPage::RowImage(const QTreeWidgetItem* row) {
    // A null row gives -1, so callers can tell "no row" apart from image 0.
    return row ? row->data(0, ImageRole).toInt() : -1;
}

int TJOQPage::RowStateImage(const QTreeWidgetItem* row) {
    return row ? row->data(0, StateImageRole).toInt() : -1;
}

unsigned TJOQPage::RowSerial(const QTreeWidgetItem* row) const {
    return row ? row->data(0, SerialRole).toUInt() : 0;
}

QTreeWidgetItem* TJOQPage::RowBySerial(unsigned serial) const {
    if (serial == 0) return nullptr;
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i)
        if (RowSerial(JOQEquipList->topLevelItem(i)) == serial) return JOQEquipList->topLevelItem(i);
    return nullptr;
}

void TJOQPage::setRowImage(QTreeWidgetItem* row, int image) {
    // While changing_ is nonzero, JOQEquipListChange returns at once, so this icon change is not
    // read back into the device entry. The counter can nest with other brackets.
    ++changing_;
    row->setData(0, ImageRole, image);
    row->setIcon(0, Main().ImageList2.Icon(image));
    --changing_;
}

// These rows belong to the signal list, so there is no changing_ bracket. The check box mirrors
// the kept flag: state image 1 is checked, 0 is unchecked.
void TJOQPage::setSignalImages(QTreeWidgetItem* row, int image, int stateImage) {
    row->setData(0, ImageRole, image);
    row->setIcon(0, Main().ImageList2.Icon(image));
    row->setData(0, StateImageRole, stateImage);
    row->setCheckState(0, stateImage ? Qt::Checked : Qt::Unchecked);
}

QTreeWidgetItem* TJOQPage::appendRow(const QString& caption, const QString& count, const QString& name,
                                     const QString& period, const QString& note, int image) {
    // The serial is set before the row joins the list. The counter drops back before setRowImage,
    // which brackets its own change.
    ++changing_;
    auto* row = new QTreeWidgetItem({caption, count, name, period, note});
    row->setData(0, SerialRole, nextSerial_++);
    JOQEquipList->addTopLevelItem(row);
    --changing_;
    setRowImage(row, image);
    return row;
}

// The list row and the device entry are removed at the same index, which keeps the row-for-row
// mirror. The index must be valid for both.
void TJOQPage::removeRow(int index) {
    ++changing_;
    delete JOQEquipList->takeTopLevelItem(index);
    JOQDevice->DeleteEquip(index);
    --changing_;
}

// Clearing shownSerial_ makes the next JOQEquipListSelectItem rebuild the list instead of only
// updating values.
void TJOQPage::clearSignalList() {
    JOQSignalListView->clear();
    shownSerial_ = 0;
}

int TJOQPage::shownRowIndex() const {
    QTreeWidgetItem* row = RowBySerial(shownSerial_);
    return row ? JOQEquipList->indexOfTopLevelItem(row) : -1;
}

// ---- the table ----------------------------------------------------------------

void TJOQPage::JOQAddEquipBtnClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    const int n = JOQEquipList->topLevelItemCount();
    // The row is appended only after the device accepted the entry, so list and table keep the
    // same length. The name suffix is n+1: with three rows it is 4.
    if (!JOQDevice->AddEquip(0, 0)) return;
    appendRow("0", "0", QString("设备") + num(n + 1), "0", QString("无"));
}

void TJOQPage::JOQDeleteEquipBtnClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    const int n = JOQEquipList->topLevelItemCount();
    if (n == 0) return clearSignalList();
    // Only the first selected row the user confirms is deleted. Declining moves on to the next
    // selected row, and one deletion ends the handler. When n was 1, the list is now empty.
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = JOQEquipList->topLevelItem(i);
        if (!row->isSelected()) continue;
        if (!ask(QString("确实要删除[") + row->text(ColName) + QString("]吗?"), "操作确认")) continue;
        const bool shown = RowSerial(row) == shownSerial_;
        removeRow(i);
        if (n == 1 || shown) clearSignalList();
        // The row now current (if any) shows its signals.
        if (QTreeWidgetItem* current = JOQEquipList->currentItem()) JOQEquipListChange(current);
        return;
    }
}

void TJOQPage::ItemJOQEditEquipClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    // Without the equipment window, editing does nothing.
    if (!JOQEquipInfoForm) return;
    for (QTreeWidgetItem* row : JOQEquipList->selectedItems())
        JOQEquipInfoForm->Edit(this, row);
}

void TJOQPage::ApplyEquipEdit(unsigned serial, int address, int count, const QString& name,
                              const QString& note) {
    // The row is found by serial because the list may have been rebuilt or reread while the window
    // was open.
    QTreeWidgetItem* row = RowBySerial(serial);
    if (!row) return;
    ++changing_;
    row->setText(ColAddress, num(address));
    row->setText(ColName, name);
    row->setText(ColNote, note);
    row->setText(ColCount, num(count));
    --changing_;
    // This call comes after changing_ has dropped, so it does write the new address and count into
    // the entry and refill the signal list.
    JOQEquipListChange(row);
}

void TJOQPage::JOQEquipListChange(QTreeWidgetItem* Item) {
    // Without the object the list stays empty: nothing to follow.
    if (changing_ || !Item || !JOQDevice) return;
    const int i = JOQEquipList->indexOfTopLevelItem(Item);
    if (i < 0 || i >= JOQDevice->GetEquipCount()) return;
    // Only the low 8 bits of the address text are kept. For example, "300" gives 300 & 0xFF = 44.
    // The count goes to Set unclamped.
    const auto address = static_cast<std::uint8_t>(LenientInt(Item->text(ColAddress)) & 0xFF);
    const long long count = LenientInt(Item->text(ColCount));
    JOQDevice->GetEquip(i)->Set(address, count);
    JOQEquipListSelectItem(Item, true);
}

void TJOQPage::JOQEquipListSelectItem(QTreeWidgetItem* Item, bool) {
    if (!Item || !JOQDevice || JOQEquipList->topLevelItemCount() == 0) return;
    const int i = JOQEquipList->indexOfTopLevelItem(Item);
    if (i < 0 || i >= JOQDevice->GetEquipCount()) return;
    const EquipInfo* entry = JOQDevice->GetEquip(i);
    // The signal list's first column numbers the signals from the entry's first ordinal across the
    // whole table.
    const int first = JOQDevice->FirstOrdinal(i);
    const int n = entry->GetSignalCount();
    const unsigned serial = RowSerial(Item);
    // The list is updated in place only when it was filled for this same row, has the same signal
    // count, and starts at the same ordinal. For example, 5 rows starting at "100" for an entry of
    // 5 signals at ordinal 100 gives a values-only update, which keeps the signal list's
    // selection. Anything else rebuilds the list.
    if (n > 0 && JOQSignalListView->topLevelItemCount() == n && serial == shownSerial_ &&
        LenientInt(JOQSignalListView->topLevelItem(0)->text(0)) == first) {
        for (int k = 0; k < n; ++k) {
            const EquipSignal& s = entry->Signals()[static_cast<std::size_t>(k)];
            JOQSignalListView->topLevelItem(k)->setText(ColValue, ValueText(s.valueKind, s.value));
        }
        return;
    }
    JOQSignalListView->clear();
    shownSerial_ = serial;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(n);
    for (int k = 0; k < n; ++k) {
        const EquipSignal& s = entry->Signals()[static_cast<std::size_t>(k)];
        auto* row = new QTreeWidgetItem({num(first + k), ValueText(s.valueKind, s.value)});
        // The rows are not user-checkable, so the kept state changes only through the signal menu.
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Analogue signals show AnalogSignal and switch signals show the image after it.
        setSignalImages(row, TLampList::AnalogSignal + (s.IsSwitch() ? 1 : 0), s.IsKept() ? 1 : 0);
        rows.push_back(row);
    }
    JOQSignalListView->addTopLevelItems(rows);
}

void TJOQPage::setSignalFlag(std::uint8_t bit, bool set) {
    if (!DevicePresent(Main(), JOQDevice)) return;
    if (JOQSignalListView->topLevelItemCount() == 0) return;
    // The entry the list was filled for, and only while the list still shows
    // its signals.
    const int i = shownRowIndex();
    if (i < 0 || i >= JOQDevice->GetEquipCount()) return;
    EquipInfo* entry = JOQDevice->GetEquip(i);
    if (LenientInt(JOQSignalListView->topLevelItem(0)->text(0)) != JOQDevice->FirstOrdinal(i)) return;
    // Only rows present both in the list and in the entry are touched.
    const int n = std::min<int>(entry->GetSignalCount(), JOQSignalListView->topLevelItemCount());
    for (int k = 0; k < n; ++k) {
        QTreeWidgetItem* row = JOQSignalListView->topLevelItem(k);
        if (!row->isSelected()) continue;
        EquipSignal& s = entry->Signals()[static_cast<std::size_t>(k)];
        // The bit is set or cleared on each selected signal only. For example, flags 0x01 with bit
        // 0x02 set become 0x03, and cleared again return 0x01.
        s.flags = static_cast<std::uint8_t>(set ? (s.flags | bit) : (s.flags & ~bit));
        setSignalImages(row, TLampList::AnalogSignal + (s.IsSwitch() ? 1 : 0), s.IsKept() ? 1 : 0);
    }
}

void TJOQPage::ItemToSwitchClick(QAction* Sender) {
    // ItemToSwitch sets the switch bit; any other sender clears it.
    setSignalFlag(EquipSignal::SwitchBit, Sender == ItemToSwitch);
}

void TJOQPage::ItemFiltrateClick(QAction* Sender) {
    // ItemInfiltrate sets the kept bit; any other sender clears it.
    setSignalFlag(EquipSignal::KeptBit, Sender == ItemInfiltrate);
}

void TJOQPage::JOQReadJOQCfgBtnClick() {
    DeviceCommand cmd(Main(), JOQReadJOQCfgBtn, JOQDevice);
    if (!cmd.Ready()) return;
    if (!ask(QString("确实要从JOQ读取信号配置吗？"), "操作确认")) return;
    if (!cmd.Begin()) return;
    JOQConfig cfg;
    if (!JOQDevice->ReadConfig(cfg)) {
        cmd.Fail(QString("读取智能设备通讯参数不成功:\r错误信息:"));
        return;
    }
    showCommParameters(cfg.address, cfg.upstreamBaud, cfg.deviceBaud, cfg.lineControl);
    // A device with more signals than "JOQ.CFG" holds would be saved into a
    // file that cannot be loaded: refused before the table changes.
    for (int a = 0, taken = 0; a < 256 && taken < DVJOQ::MaxEquip; ++a) {
        if (!cfg.HasAddress(a)) continue;
        ++taken;
        if (cfg.signalCounts[a] > JOQCfgMaxSignals) {
            Main().ShowStatus(QString("地址为") + num(a) + QString("的设备有") + num(cfg.signalCounts[a]) +
                                  QString("个信号,超过配置表能保存的") + num(JOQCfgMaxSignals) +
                                  QString("个,设备表未改动"),
                              1);
            return;
        }
    }
    const int n = JOQEquipList->topLevelItemCount();
    int k = 0;
    // Present addresses are taken in ascending order. The k-th one reuses row k-1 when it exists
    // and appends otherwise. For example, with 2 rows and addresses 3, 7 and 9, rows 0 and 1
    // become 3 and 7 and 9 is appended. With only address 3, row 1 is removed by the loop below.
    for (int a = 0; a < 256 && k < DVJOQ::MaxEquip; ++a) {
        if (!cfg.HasAddress(a)) continue;
        ++k;
        const int count = cfg.signalCounts[a];
        if (k <= n && k - 1 < JOQDevice->GetEquipCount()) {
            QTreeWidgetItem* row = JOQEquipList->topLevelItem(k - 1);
            ++changing_;
            row->setText(ColAddress, num(a));
            row->setText(ColCount, num(count));
            // The row now stands for another device: an open window on it
            // changes nothing.
            row->setData(0, SerialRole, nextSerial_++);
            --changing_;
            JOQDevice->GetEquip(k - 1)->Set(static_cast<std::uint8_t>(a), count);
        } else if (JOQDevice->AddEquip(static_cast<std::uint8_t>(a), count)) {
            appendRow(num(a), num(count), QString("设备") + num(a), "0", QString("无"));
        }
    }
    while (JOQEquipList->topLevelItemCount() > k)
        removeRow(JOQEquipList->topLevelItemCount() - 1);
    // The rows may now stand for other devices, so the old signal view is dropped.
    clearSignalList();
    cmd.Step(QString("已读取设备地址表"));
    // Attributes are read after the address table. On failure the new table stays, but the period
    // column is not updated.
    if (!JOQDevice->ReadSignalAttributes()) {
        cmd.Fail(QString("操作不成功:\r错误信息:"));
        return;
    }
    ++changing_;
    // All rows show the one sample period the device reports.
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i)
        JOQEquipList->topLevelItem(i)->setText(ColPeriod, num(JOQDevice->GetSamplePeriod()));
    --changing_;
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::JOQRefreshJOQClick() {
    DeviceCommand cmd(Main(), JOQRefreshJOQ, JOQDevice);
    if (!cmd.Ready()) return;
    // The concentrator keeps one signal count per address: two devices at one
    // address would put values on the wrong signals.
    std::set<int> seen;
    for (int i = 0; i < JOQDevice->GetEquipCount(); ++i) {
        const int a = JOQDevice->GetEquip(i)->address;
        if (!seen.insert(a).second) {
            Main().ShowStatus(QString("设备表中有两个地址为") + num(a) + QString("的设备，不能写配置"),
                              StatusKind::Failure);
            return;
        }
    }
    if (!ask(QString("确实要将信号配置刷新到JOQ吗？"), "操作确认")) return;
    // The attribute table is checked before the equipment table goes out: a
    // concentrator told of signals whose attributes never come would sample
    // them blind.
    if (!JOQDevice->CheckSignalAttributes()) return cmd.Fail(QString("发送信号配置表不成功:\r错误信息:"));
    // The channel is taken only after the attribute check and the question, so a refusal leaves it
    // free.
    if (!cmd.Begin()) return;
    // The equipment table goes out first. If it fails, the attributes are not sent.
    if (!JOQDevice->DownloadEquipTable()) return cmd.Fail(QString("发送设备地址表不成功:\r错误信息:"));
    cmd.Step(QString("已发送设备地址表"));
    cmd.Outcome(JOQDevice->DownloadSignalAttributes(), QString(OkText),
                QString("发送信号配置表不成功:\r错误信息:"));
}

void TJOQPage::JOQSaveCfgClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    std::string path = "JOQ.CFG";
    // One overwrite question, ours.
    if (!AskCfgSavePath(path)) return;
    JOQCfgTable table;
    table.period = JOQDevice->GetSamplePeriod();
    for (int i = 0; i < JOQDevice->GetEquipCount(); ++i) {
        const EquipInfo* e = JOQDevice->GetEquip(i);
        JOQCfgEntry entry;
        entry.address = e->address;
        // An entry without a row is saved with an empty name.
        QTreeWidgetItem* row = JOQEquipList->topLevelItem(i);
        // Names are stored as GB18030 bytes.
        entry.name = row ? TextToGb18030(row->text(ColName)).toStdString() : std::string();
        for (const auto& s : e->Signals())
            entry.flags.push_back(s.flags);
        table.entries.push_back(std::move(entry));
    }
    WriteCfgFileWhole(path, WriteJOQCfg(table));
}

void TJOQPage::ItemJOQLoadEquipClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    std::string path = "JOQ.CFG";
    if (!AskCfgOpenPath(path, "请选择配置文件", "Config Files (*.txt *.CFG *.cfg)")) return;
    const QString file = QString::fromStdString(path);
    if (!ask(QString("确实要从文件") + file + QString("中装入配置吗？"), "")) return;
    std::string bytes;
    if (!ReadCfgFileBytes(path, bytes, JOQCfgMaxBytes, "打不开配置文件！")) return;
    CfgFault fault;
    const auto table = ParseJOQCfg(bytes, &fault);
    // The UTF-8 test looks at the whole file. Its result shapes both the refusal message and how
    // names are decoded below.
    const bool utf8 = IsWholeFileUtf8(bytes);
    if (!table) return ShowCfgRefusal(Main(), fault, utf8, FormatText);

    ++changing_;
    // removeRow also deletes the entry at each index. The second loop removes entries that have no
    // row, so both sides start empty.
    while (JOQEquipList->topLevelItemCount() > 0)
        removeRow(0);
    while (JOQDevice->GetEquipCount() > 0)
        JOQDevice->DeleteEquip(0);
    --changing_;
    clearSignalList();
    JOQDevice->SetSamplePeriod(table->period);
    for (const auto& e : table->entries) {
        // The signal count comes from the number of flags. At the first refused entry, loading
        // stops, so the list and the table stay the same length.
        if (!JOQDevice->AddEquip(e.address, static_cast<long long>(e.flags.size()))) break;
        EquipInfo* entry = JOQDevice->GetEquip(JOQDevice->GetEquipCount() - 1);
        // The flags are copied in file order onto the new entry's signals.
        for (std::size_t k = 0; k < e.flags.size(); ++k)
            entry->Signals()[k].flags = e.flags[k];
        appendRow(
            num(e.address), num(static_cast<long long>(e.flags.size())),
            TextFileFieldToText(QByteArrayView(e.name.data(), static_cast<qsizetype>(e.name.size())), utf8),
            num(table->period), QString("无"));
    }
}
