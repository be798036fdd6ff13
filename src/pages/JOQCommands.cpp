// The JOQ page's device commands: address and rate search, addresses and
// rates, framing of the device bus, reset and multitasking, driver download
// and removal, driver information, production number, control string and
// results, device states and the protocol version.
#include "pages/JOQPage.h"

#include "app/CfgFiles.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/TextCodec.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/JOQ.h"
#include "platform/ui_hooks.h"
#include "platform/win.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// Each driver block is sent up to this many times; retrying stops early once a send succeeds or
// the command is no longer held.
constexpr int DriverAttempts = 3;
// One bit per address 0..255: address a sits in byte a/8 under mask 0x80 >> (a % 8).
constexpr int ResultBytes = 32;
// Byte 0 says whether the device driver runs; the per-address bits follow from byte 1, so address
// a is in byte 1 + a/8.
constexpr int StateBytes = 50;

// Failure prefix for the commands that have no failure text of their own, passed to Fail or
// Outcome.
const char* const FailText = "操作不成功:\r错误信息:";

} // namespace

// The button is a check button: pressing it down starts the search, and releasing it again, by a
// second click or through StopLoops, is seen by the loop below through Down().
void TJOQPage::JOQSearchAddrBtnClick() {
    if (!JOQSearchAddrBtn->Down()) return; // this click ends a running search
    // A busy line releases the button at once, so it never stays down without a search behind it.
    if (CommBusy) return JOQSearchAddrBtn->SetDown(false);
    const int userAddress = Main().UnitNoBox->value();
    // The probes go out with unit number 255. Only a failed Begin restores the user's number; a
    // find replaces it with the found address, and a fruitless search leaves 255 in the box.
    Main().UnitNoBox->setValue(255);
    DeviceCommand cmd(Main(), JOQSearchAddrBtn, JOQDevice);
    if (!cmd.Begin()) {
        Main().UnitNoBox->setValue(userAddress);
        return JOQSearchAddrBtn->SetDown(false);
    }
    win::DCB dcb{};
    // Without the port's state, current is 0, so no rate is skipped and CommSetCommState is never
    // called; every probe then goes out at the port's unchanged rate.
    const bool haveState = CommGetCommState(Main().CommHandle, &dcb) != 0;
    const unsigned current = haveState ? dcb.BaudRate : 0;
    JOQConfig cfg;
    bool found = false;
    // At every rate but one the concentrator stays silent: no probe leaves
    // the line for the next rate to settle.
    const CommExpectSilence probes;
    // The first probe uses the rate the port already has; the loop tries the others only if this
    // one finds nothing.
    if (JOQDevice->ReadConfig(cfg, true)) {
        Main().UnitNoBox->setValue(cfg.address);
        Main().ShowStatus(QString("查到的地址为:") + num(cfg.address), StatusKind::SuccessBox);
        found = true;
    }
    // Counts the rates probed, starting with the present one: after the present rate and two more,
    // the step reads "已试3种波特率".
    int tried = 1;
    auto triedStep = [&] { cmd.Step(QString("已试") + num(tried) + QString("种波特率")); };
    triedStep();
    for (const char* rateText : Rates) {
        if (found) break;
        const unsigned rate = static_cast<unsigned>(std::stoul(rateText));
        // Rates runs from 57600 down to 1200; the present rate is skipped because it was probed
        // before the loop.
        if (rate == current) continue;
        dcb.BaudRate = rate;
        if (haveState) CommSetCommState(Main().CommHandle, &dcb);
        Main().ShowStatus(QString("正在用") + num(rate) + QString("波特率"), StatusKind::Progress);
        // A link lost under the search leaves no rate to try.
        if (!JOQSearchAddrBtn->Down() || !cmd.Held() || cmd.Bracket().LinkLost()) break;
        if (JOQDevice->ReadConfig(cfg, true)) {
            Main().UnitNoBox->setValue(cfg.address);
            // A find at another rate also moves the main window's line setting to that rate, e.g.
            // "9600,N,8,1", so later commands use it.
            Main().CurrCfg->setCurrentText(num(rate) + ",N,8,1");
            Main().ShowStatus(QString("查到的地址为:") + num(cfg.address) + QString("\r波特率为") + num(rate),
                              StatusKind::SuccessBox);
            found = true;
        }
        ++tried;
        triedStep();
    }
    // Stopped by the reset item: its end says how far the search got.
    if (!found) cmd.FailSearch(QString("未查到JOQ地址。\r请检查线路是否正确，并确认是否为点对点通讯。"));
    // Released at the end whatever the outcome, so the next click starts a new search.
    JOQSearchAddrBtn->SetDown(false);
}

void TJOQPage::changeAddress(DeviceCommand& cmd, const QString& text) {
    // LenientInt reads the leading number, so "12abc" gives 12 and text without digits gives 0,
    // which passes the range check below.
    const long long address = LenientInt(text);
    if (address < 0 || address > 254)
        return Main().ShowStatus(QString("输入地址必须在0～254之间"), StatusKind::Failure);
    if (!cmd.Begin()) return;
    if (JOQDevice->SetAddress(static_cast<int>(address))) {
        Main().ShowStatus(QString(OkText), StatusKind::Success);
        // The main window's unit number follows only after the device accepted the new address.
        Main().UnitNoBox->setValue(static_cast<int>(address));
    } else {
        cmd.Fail(QString("更改JOQ地址不成功:\r错误信息:"));
    }
}

void TJOQPage::JOQChanngeAddrBtnClick() {
    DeviceCommand cmd(Main(), JOQChanngeAddrBtn, JOQDevice);
    // Ready is checked before the question, so nothing is asked when the command cannot run.
    if (!cmd.Ready()) return;
    std::string value = Main().UnitNoBox->text().toStdString();
    // Prefilled with the current unit number; cancelling leaves everything as it is.
    if (!ui::dialogs().inputQuery("JOQ地址更改", "请输入新的JOQ地址:", value)) return;
    changeAddress(cmd, QString::fromStdString(value));
}

void TJOQPage::JOQChangeJOQAddrBtnClick() {
    DeviceCommand cmd(Main(), JOQChangeJOQAddrBtn, JOQDevice);
    if (!cmd.Ready()) return;
    // Takes the address from the communication sheet's JOQAddr box instead of asking for it.
    changeAddress(cmd, JOQAddr->text());
}

void TJOQPage::JOQSetJOQBaudBtnClick() {
    DeviceCommand cmd(Main(), JOQSetJOQBaudBtn, JOQDevice);
    if (!cmd.Ready()) return;
    const QString text = JOQBaud->currentText().trimmed();
    // Only the seven texts in Rates pass, compared after trimming: "9600 " is accepted, while
    // "9601" or "09600" is refused before Begin.
    if (std::none_of(std::begin(Rates), std::end(Rates), [&](const char* r) { return text == QString(r); }))
        return Main().ShowStatus(QString("JOQ通讯速率只能是57600、38400、19200、9600、4800、2400或1200"),
                                 StatusKind::Failure);
    const std::uint32_t rate = text.toUInt();
    if (!cmd.Begin()) return;
    if (JOQDevice->SetBaudRate(rate)) {
        Main().ShowStatus(QString(OkText), StatusKind::Success);
        // The PC side follows the new rate, keeping no parity, 8 data bits and 1 stop bit.
        Main().CurrCfg->setCurrentText(num(rate) + ",N,8,1");
    } else {
        cmd.Fail(QString("更改JOQ通讯速率不成功:\r错误信息:"));
    }
}

void TJOQPage::JOQSetEquipCommBtnClick() {
    DeviceCommand cmd(Main(), JOQSetEquipCommBtn, JOQDevice);
    if (!cmd.Ready()) return;
    bool ok = false;
    const std::uint32_t rate = JOQEquipBaud->currentText().trimmed().toUInt(&ok, 10);
    // The device side accepts any positive decimal integer; 0, a sign or other text is refused.
    if (!ok || rate == 0)
        return Main().ShowStatus(QString("智能设备通讯速率必须是大于0的整数"), StatusKind::Failure);
    // The data bits 5..8 map to codes 0..3 and the stop bits 1..2 to 0..1. Parity index 0 gives p
    // = −1 with parity off, and index k gives p = k − 1 with parity on. For example, 8 bits, "偶校验"
    // and 1 stop bit send rate, 3, 1, 1, 0.
    const int dataCode = JOQEquipCDataBits->value() - 5;
    const int p = JOQEquipChkBit->currentIndex() - 1;
    const int stopCode = JOQEquipStopBits->value() - 1;
    if (!cmd.Begin()) return;
    cmd.Outcome(JOQDevice->SetEquipComm(rate, dataCode, p >= 0 ? 1 : 0, p, stopCode), QString(OkText),
                QString("更改智能设备通讯参数不成功:\r错误信息:"));
}

// Decodes the line control byte: bits 0–1 hold the data bits minus 5, bit 2 the stop bits minus 1,
// bit 3 parity on, and bits 4–5 the parity kind. 0x1B gives 8 data bits, 1 stop bit and index 2,
// "偶校验". With bit 3 clear the index is 0 whatever bits 4–5 hold.
void TJOQPage::showCommParameters(std::uint32_t address, std::uint32_t upBaud, std::uint32_t equipBaud,
                                  std::uint8_t lineControl) {
    // Clamped to 254, the top of JOQAddr's range.
    JOQAddr->setValue(static_cast<int>(std::min<std::uint32_t>(address, 254)));
    JOQBaud->setCurrentText(num(upBaud));
    JOQEquipBaud->setCurrentText(num(equipBaud));
    JOQEquipCDataBits->setValue((lineControl & 3) + 5);
    JOQEquipStopBits->setValue(((lineControl >> 2) & 1) + 1);
    JOQEquipChkBit->setCurrentIndex((lineControl & 8) == 0 ? 0 : ((lineControl >> 4) & 3) + 1);
}

void TJOQPage::JOQGetCommParaBtnClick() {
    DeviceCommand cmd(Main(), JOQGetCommParaBtn, JOQDevice);
    if (!cmd.Begin()) return;
    JOQConfig cfg;
    if (!JOQDevice->ReadConfig(cfg)) return cmd.Fail(QString("读取智能设备通讯参数不成功:\r错误信息:"));
    Main().ShowStatus(QString(OkText), StatusKind::Success);
    showCommParameters(cfg.address, cfg.upstreamBaud, cfg.deviceBaud, cfg.lineControl);
}

// Shared by several buttons: the command byte comes from the sender's "Tag" property, and the
// question and failure text come from its caption.
void TJOQPage::JOQResetClick(QToolButton* Sender) {
    if (!Sender) return;
    DeviceCommand cmd(Main(), Sender, JOQDevice);
    if (!cmd.Ready()) return;
    if (!ask(QString("确实要") + Sender->text() + QString("吗？"), "操作确认")) return;
    // Begin comes only after a Yes, so declining never begins the command.
    if (!cmd.Begin()) return;
    cmd.Outcome(JOQDevice->Reset(static_cast<std::uint8_t>(Sender->property("Tag").toInt())), QString(OkText),
                Sender->text() + QString("不成功:\r错误信息:"));
}

void TJOQPage::JOQClearDRVBtnClick() {
    DeviceCommand cmd(Main(), JOQClearDRVBtn, JOQDevice);
    if (!cmd.Ready()) return;
    if (!ask(QString("确实要清除JOQ上的设备驱动程序吗？"), "操作确认")) return;
    if (!cmd.Begin()) return;
    cmd.Outcome(JOQDevice->ClearDriver(), QString(OkText), QString(FailText));
}

void TJOQPage::JOQDownLoadFileBtnClick() {
    DeviceCommand cmd(Main(), JOQDownLoadFileBtn, JOQDevice);
    if (!cmd.Ready()) return;
    std::string path = "*.BIN;*.DRV";
    if (!AskCfgOpenPath(path, "请选择要传送的驱动程序", "*.BIN;*.DRV (*.BIN *.DRV *.bin *.drv)")) return;
    const QString file = QString::fromStdString(path);
    // The image is read whole before anything is sent. The concentrator
    // takes 510 blocks: a longer driver would arrive cut.
    std::string image;
    // A file that cannot be opened or that is larger than MaxDriverBytes is refused before Begin.
    if (!ReadCfgFileBytes(path, image, static_cast<std::size_t>(MaxDriverBytes), "文件打开失败!",
                          "驱动程序文件不能大于" + std::to_string(MaxDriverBytes) + "字节"))
        return;
    if (!cmd.Begin()) return;
    // Here the confirmation follows Begin; a Cancel returns without sending any block.
    if (ui::dialogs().messageBox(
            (QString("确实要将驱动程序文件") + file + QString("发送到JOQ吗？")).toStdString(), "操作确认",
            ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return;
    const QString sending = QString("正在将文件") + file + QString("发送到JOQ");
    Main().ShowStatus(sending, StatusKind::Progress);
    Main().AnimateCopy->show();
    ProgressBar->setValue(0);
    ProgressBar->show();
    auto finish = [this] {
        Main().AnimateCopy->hide();
        ProgressBar->hide();
    };
    // All DriverBlocks blocks are sent whatever the image's size. Block b carries the image bytes
    // from b * DataBytes on, and the last partial block carries only what remains. Blocks past the
    // image's end get no file bytes.
    for (int b = 0; b < DriverBlocks; ++b) {
        JOQDriverBlock block;
        block.blockNo = static_cast<std::uint16_t>(b);
        const std::size_t at = static_cast<std::size_t>(b) * JOQDriverBlock::DataBytes;
        if (at < image.size())
            std::memcpy(block.data, image.data() + at,
                        std::min<std::size_t>(JOQDriverBlock::DataBytes, image.size() - at));
        Main().ShowStatus(sending + QString("(第") + num(b) + QString("帧)"), StatusKind::Progress);
        cmd.Step(StepText("已发送", b, DriverBlocks, "帧"));
        if (!cmd.Held()) return finish(); // the reset item: its end says where it stopped
        bool sent = false;
        // Each try first checks that the command is still held, so a stop between tries ends the
        // retries.
        for (int attempt = 0; attempt < DriverAttempts && !sent && cmd.Held(); ++attempt)
            sent = JOQDevice->DownloadDriverBlock(block);
        if (!sent) {
            finish();
            return cmd.Fail(QString("文件传送失败!\r错误信息:\r"));
        }
        // The progress bar runs 0..DriverBlocks−1, so the last block fills it.
        ProgressBar->setValue(b);
    }
    finish();
    Main().ShowStatus(QString("文件传送成功!"), StatusKind::Success);
}

void TJOQPage::JOQGetDRVInfoBtnClick() {
    DeviceCommand cmd(Main(), JOQGetDRVInfoBtn, JOQDevice);
    if (!cmd.Begin()) return;
    std::string text;
    if (!JOQDevice->ReadDriverInfo(text)) return cmd.Fail(QString(FailText));
    Main().MsgClear();
    // The message area is cleared first and then shows the driver information decoded from GB18030
    // bytes.
    Main().MsgAdd(Gb18030ToText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::GetJOQProductNoClick() {
    DeviceCommand cmd(Main(), GetJOQProductNo, JOQDevice);
    if (!cmd.Begin()) return;
    std::string text;
    if (!JOQDevice->ReadProductNo(text)) return cmd.Fail(QString(FailText));
    JOQProductNoBox->setText(Gb18030ToText(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::SetJOQProductNoClick() {
    DeviceCommand cmd(Main(), SetJOQProductNo, JOQDevice);
    if (!cmd.Begin()) return;
    // The box's text goes out as GB18030 bytes, its length checked only by the device object.
    const QByteArray bytes = TextToGb18030(JOQProductNoBox->text());
    cmd.Outcome(JOQDevice->WriteProductNo(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                QString(OkText), QString(FailText));
}

void TJOQPage::JOQSendControlStrBtnClick() {
    DeviceCommand cmd(Main(), JOQSendControlStrBtn, JOQDevice);
    if (!cmd.Begin()) return;
    const QByteArray bytes = TextToGb18030(JoqControlStrBox->text());
    cmd.Outcome(JOQDevice->SendControlString(
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
                QString(OkText), QString(FailText));
}

void TJOQPage::JOQControlRTNBtnClick() {
    DeviceCommand cmd(Main(), JOQControlRTNBtn, JOQDevice);
    if (!cmd.Begin()) return;
    std::array<std::uint8_t, ResultBytes> result{};
    if (!JOQDevice->ReadControlResult(result.data(), result.size())) return cmd.Fail(QString(FailText));
    Main().MsgClear();
    // List rows and device entries are matched by index; the loop stops where the device table
    // ends.
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = JOQEquipList->topLevelItem(i);
        // The address from the row's entry: always 0..255, inside the result.
        const EquipInfo* entry = JOQDevice->GetEquip(i);
        if (!entry) break;
        const int a = entry->address;
        // Address 10 reads byte 1 with mask 0x20; a set bit means the command failed for that
        // device.
        const bool failed = (result[static_cast<std::size_t>(a / 8)] & (0x80 >> (a % 8))) != 0;
        Main().MsgAdd(row->text(ColName) + QString("(地址:") + row->text(ColAddress) + QString(")  ") +
                      QString(failed ? "失败" : "成功"));
    }
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::JOQEquipStateBtnClick() {
    DeviceCommand cmd(Main(), JOQEquipStateBtn, JOQDevice);
    if (!cmd.Begin()) return;
    std::array<std::uint8_t, StateBytes> result{};
    if (!JOQDevice->ReadEquipState(result.data(), result.size())) return cmd.Fail(QString(FailText));
    // A zero in byte 0 only shows a notice; the state bits are still applied below.
    if (result[0] == 0)
        ui::dialogs().messageBox("设备驱动程序未运行", "DRV信息", ui::MB_OK | ui::MB_ICONINFORMATION);
    for (int i = 0; i < JOQEquipList->topLevelItemCount(); ++i) {
        const EquipInfo* entry = JOQDevice->GetEquip(i);
        if (!entry) break;
        const int a = entry->address;
        // Address 10 reads byte 2 with mask 0x20; a set bit gives the row image 0 and a clear bit
        // image 1.
        const bool set = (result[static_cast<std::size_t>(1 + a / 8)] & (0x80 >> (a % 8))) != 0;
        setRowImage(JOQEquipList->topLevelItem(i), set ? 0 : 1);
    }
    Main().ShowStatus(QString(OkText), StatusKind::Success);
}

void TJOQPage::JoqVersionSelectClick() {
    if (!DevicePresent(Main(), JOQDevice)) return;
    // Index 0 selects protocol 1 and any other index selects 2. This is handed straight to the
    // device object without a command bracket.
    JOQDevice->SetProtocolVersion(JoqVersionSelect->ItemIndex() == 0 ? 1 : 2);
}
