// The WEF page's operations on the current board beyond its channel
// configuration: the polling loop, outputs, clock, protocol version, modem
// text and reset.
#include "app/CheckButton.h"
#include "app/DllTestMain.h"
#include "app/OperationBracket.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "app/TextCodec.h"
#include "devices/NumberText.h"
#include "devices/WEF1.h"
#include "pages/WEFPage.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// The modem read's buffer: the flag byte, the text and its NUL.
constexpr std::size_t ModemBufferSize = 120;

// The output commands' action bytes: 0x10 + the output type's item.
constexpr int OutputActionBase = 0x10;

} // namespace

// Looks the control up among the main window's children by object name and type. findChild gives
// null when none matches, and each caller then skips its update, so the SIJ boxes are filled only
// where that page exists.
template <class T> T* TWEFPage::sijControl(const char* name) const {
    return Main().findChild<T*>(name);
}

// ---------------------------------------------------------------------------
// Polling

void TWEFPage::WEFSampleClick() {
    // The board current when the loop starts is polled to its end, into the
    // grid of its kind.
    WEF_CPUABoard* board = nullptr;
    // Both pointers are filled by begin and then used by pass through the reference captures. They
    // live in this frame, so the loop has to run within this call, as the RunPollingLoop call
    // below does.
    TStringGrid* grid = nullptr;
    PollingLoop loop;
    loop.button = WEFSample;
    loop.begin = [&](CommBracket& b) {
        if (!WEF1Device) {
            Main().ShowStatus(NoDeviceText, StatusKind::Failure);
            return false;
        }
        board = currentBoard();
        if (!board || !BeginDeviceBracket(Main(), b, WEFSample, board)) return false;
        const int kind = board->GetKind();
        // DI and DO boards are shown in the switch grid; every other kind is shown in the analog
        // grid.
        grid = kind == wefkind::DI || kind == wefkind::DO ? WEF_SwitchGrid : WEF_AnalogGrid;
        return true;
    };
    loop.pass = [&] {
        // The cid1 rule is applied again before every read, using the unit's version and the
        // board's kind.
        board->ApplyCid1Rule(WEF1Device->GetVer(), board->GetKind());
        const ChannelGridTarget records = WEFBoardGridTarget(grid, board);
        Main().PollRead(
            QString("正在采集数据..."), [&] { return board->ReadSamples(); },
            [&] {
                // The board-kind choice may have shrunk the grid meanwhile:
                // only rows that exist are written.
                const int channels = std::min(board->GetChannelCount(), grid->RowCount() - 1);
                // For example, a board with 16 channels shown in a grid of 14 rows (13 data rows)
                // writes 13 rows.
                for (int i = 0; i < channels; ++i) {
                    // A switch status is shown as a signed byte (0xFF shows as -1), and the unused
                    // code shows as a blank.
                    if (const SwitchRecord* sw = records.Switch(i + 1))
                        grid->SetCell(2, i + 1,
                                      sw->status == WEFUnusedCode
                                          ? QStringLiteral(" ")
                                          : QString::number(static_cast<std::int8_t>(sw->status)));
                    else if (const ChannelRecord* rec = records.Channel(i + 1))
                        grid->SetCell(2, i + 1, QString::fromStdString(FormatFixed3(rec->FloatAt(0))));
                }
            },
            [&] { return DeviceErrorText(board); });
    };
    Main().RunPollingLoop(loop);
}

// ---------------------------------------------------------------------------
// Outputs

void TWEFPage::WEFOutTypeClick() {
    // Only items 2 and 3, the high and the low pulse, use a width, so the spin box is enabled for
    // them alone.
    const int i = WEFOutType->ItemIndex();
    PulseTime->setEnabled(i == 2 || i == 3);
}

void TWEFPage::WEFControlBtnClick() {
    // Ready is checked before anything is asked or opened, so an unready unit ends the click at
    // once.
    DeviceCommand cmd(Main(), WEFControlBtn, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return;
    const int kind = board->GetKind();
    // The IO board's outputs are rows of the analog grid; the DI and DO boards' outputs are rows
    // of the switch grid. The channel is zero-based: the selected row less the title row.
    TStringGrid* grid = kind == wefkind::IO ? WEF_AnalogGrid : WEF_SwitchGrid;
    const int c = grid->Selection().Top - 1;
    // For example, DI row 5 gives c = 4, which is refused. DI row 13 gives c = 12, which is
    // allowed.
    if (!OutputAllowed(kind, c)) {
        Main().ShowStatus(
            QString(
                "只能向WEF的下列板卡发控制命令：\r 1. DO板\r 2. DI板的13、14通道\r 3. IO板的14、15、16通道"),
            StatusKind::Failure);
        return;
    }
    const int type = WEFOutType->ItemIndex();
    // A negative index means no output type is chosen, and the click then does nothing.
    if (type < 0) return;
    if (MessageBox(("确实要向WEF的" + QString::fromStdString(board->GetTypeName()) + QString::number(c + 1) +
                    "通道发“" + WEFOutType->Items().at(type) + "”控制命令吗?")
                       .toStdString(),
                   "控制命令确认", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    // The bracket opens only after the user confirms, so a declined question leaves the port
    // untouched.
    if (!cmd.Begin(board)) return;
    // The pulse byte counts 10 ms; a constant level sends it all the same.
    const int pulse = PulseTime->value() / 10;
    bool ok = false;
    // The action byte is the base plus the type item. For example, item 2, the high pulse, sends
    // 0x12.
    if (auto* io = dynamic_cast<WEF_IOBoard*>(board))
        ok = io->SetOutput(c, OutputActionBase + type, pulse);
    else if (auto* di = dynamic_cast<WEF_DIBoard*>(board)) // the DO board too
        ok = di->SetOutput(c, OutputActionBase + type, pulse);
    else
        board->NotSupported();
    cmd.Outcome(ok, QString("操作成功!"), QString("控制命令执行不成功：\r"));
}

// ---------------------------------------------------------------------------
// The clock

bool TWEFPage::ClockBytes(const QString& text, std::uint8_t (&bytes)[7], int (&fields)[6]) {
    // Only the first 19 characters are checked, so anything after the seconds is ignored. Text
    // shorter than 19 characters is refused before any parsing.
    const std::string t = text.toStdString();
    if (t.size() < 19) return false;
    const char* format = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        const bool digit = t[static_cast<std::size_t>(i)] >= '0' && t[static_cast<std::size_t>(i)] <= '9';
        // A 'd' position needs a digit, and every other position needs exactly the format's
        // character. For example, a slash in place of a dash fails.
        if (format[i] == 'd' ? !digit : t[static_cast<std::size_t>(i)] != format[i]) return false;
    }
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int f = 0; f < 6; ++f)
        fields[f] =
            std::stoi(t.substr(static_cast<std::size_t>(starts[f]), static_cast<std::size_t>(widths[f])));
    // The year takes two bytes, high first. For example, a first field of 1999 gives the bytes 7
    // and 207. The other five fields take one byte each.
    bytes[0] = static_cast<std::uint8_t>(fields[0] / 256);
    bytes[1] = static_cast<std::uint8_t>(fields[0] % 256);
    for (int f = 1; f < 6; ++f)
        bytes[f + 1] = static_cast<std::uint8_t>(fields[f]);
    return true;
}

namespace {
// Only the CPUA and BAT kinds are given the clock commands. The clock buttons do nothing for any
// other board.
bool ClockKind(WEF_CPUABoard* board) {
    const int kind = board->GetKind();
    return kind == wefkind::CPUA || kind == wefkind::BAT;
}

// Gives four digits for the first field and two for each of the others. The same text is used to
// show a read time and to confirm the fields parsed for a write.
QString ClockText(const int (&f)[6]) {
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4], f[5]);
}
} // namespace

void TWEFPage::WEF_LoadTimeClick() {
    DeviceCommand cmd(Main(), WEF_LoadTime, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board || !ClockKind(board)) return;
    if (!cmd.Begin(board)) return;
    int f[6] = {};
    // ReadDateTime fills all six fields, and the text box shows them only when it succeeds.
    if (board->ReadDateTime(f[0], f[1], f[2], f[3], f[4], f[5])) {
        WEFDataTime->setText(ClockText(f));
        Main().ShowStatus(QString("读取从机时间成功"), StatusKind::Success);
    } else {
        cmd.Fail(QString("读取从机时间不成功\r错误信息:\r"));
    }
}

void TWEFPage::WEF_SetTimeClick() {
    DeviceCommand cmd(Main(), WEF_SetTime, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board || !ClockKind(board)) return;
    std::uint8_t bytes[7] = {};
    int f[6] = {};
    if (!ClockBytes(WEFDataTime->text(), bytes, f)) {
        MessageBox("日期格式不正确", "操作错误", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    if (MessageBox(("确实将WEF的" + QString::fromStdString(board->GetTypeName()) + "的时间更改为：\r" +
                    ClockText(f) + " 吗?")
                       .toStdString(),
                   "更新时间确认", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    if (!cmd.Begin(board)) return;
    // Sends all seven bytes that ClockBytes produced: two for the first field and one for each of
    // the rest.
    cmd.Outcome(board->SetClock(bytes, sizeof bytes), QString("从机时间更新成功"),
                QString("更新从机时间不成功\r错误信息:\r"));
}

// ---------------------------------------------------------------------------
// Version, modem text, reset

void TWEFPage::ReadSoftVerBtnClick() {
    DeviceCommand cmd(Main(), ReadSoftVerBtn, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return; // no device to lend the channel to
    if (!cmd.Begin(board)) return;
    // On success the version that was read is taken back below through GetVer.
    if (!board->ReadProtocolVersion()) {
        cmd.Fail(QString("取协议版本号不成功:\r"));
        return;
    }
    Main().ShowStatus(QString("操作成功"), StatusKind::Success);
    const unsigned v = board->GetVer();
    // The high nibble is shown as the major part and the low nibble as the minor part. For
    // example, 0x21 shows as "2.1".
    const QString text = QString::number(v >> 4) + "." + QString::number(v & 15);
    VersionBox->setText(text);
    if (auto* sij = sijControl<QLineEdit>("SijVersionBox")) sij->setText(text);
}

void TWEFPage::ModemInfoReadClick() {
    DeviceCommand cmd(Main(), ModemInfoRead, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return;
    if (!cmd.Begin(board)) return;
    // The cid1 rule is applied before the modem read, just as the poll applies it before each
    // read.
    board->ApplyCid1Rule(WEF1Device->GetVer(), board->GetKind());
    // Zero-filled. Byte 0 holds the flag, and the text runs from byte 1 to the buffer's end.
    char buffer[ModemBufferSize] = {};
    if (!board->ReadModemInfo(buffer, sizeof buffer)) {
        cmd.Fail(QString("读MODEM信息不成功:\r"));
        return;
    }
    Main().ShowStatus(QString("操作成功"), StatusKind::Success);
    const QString text = DeviceFieldToText(buffer + 1, sizeof buffer - 1);
    // Flag 0 means reporting is disabled, so it checks the "禁止上报" box. Any other value leaves the
    // box unchecked.
    const bool disabled = buffer[0] == 0;
    TelNoBox->setText(text);
    ModemCheckFlg->setChecked(disabled);
    if (auto* sij = sijControl<QLineEdit>("SijTelNoBox")) sij->setText(text);
    if (auto* sij = sijControl<QCheckBox>("SijModemCheckFlg")) sij->setChecked(disabled);
}

void TWEFPage::ModemInfoSetClick() {
    DeviceCommand cmd(Main(), ModemInfoSet, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return;
    if (!cmd.Begin(board)) return;
    board->ApplyCid1Rule(WEF1Device->GetVer(), board->GetKind());
    // Flag 0 is "禁止上报": reporting disabled.
    const std::uint8_t flag = ModemCheckFlg->isChecked() ? 0 : 1;
    // The telephone text is sent in GB18030 bytes, not in UTF-8.
    const QByteArray text = TextToGb18030(TelNoBox->text());
    cmd.Outcome(board->WriteModemInfo(
                    flag, std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
                QString("操作成功"), QString("设置MODEM信息不成功:\r"));
}

void TWEFPage::Button3Click() {
    DeviceCommand cmd(Main(), Button3, WEF1Device);
    if (!cmd.Ready()) return;
    WEF_CPUABoard* board = currentBoard();
    if (!board) return;
    // Asks for confirmation before the bracket opens, so a declined reset touches nothing.
    if (MessageBox("确实要复位WEF的" + board->GetTypeName() + "吗?", "控制命令确认",
                   ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    if (!cmd.Begin(board)) return;
    // The reset is sent without waiting, and its result alone decides the status shown.
    cmd.Outcome(board->ResetNoWait(), QString("操作成功!"), QString("控制命令执行不成功：\r"));
}
