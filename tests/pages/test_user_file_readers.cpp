// Every file the tool reads that a user names or places, through the real
// handler of its page or its start-up read, given what a wrong choice puts
// there: a named pipe with no writer, a folder, one byte over its kind's
// limit, an empty file, binary garbage, UTF-16 text, or nothing at all. Each
// ends with one box or message line that names the cause, and the device's
// tables, the grids and the stored records stay as they were. A named pipe
// must simply not block: were it waited on, the test would hang (ctest's
// time-out ends it).
#include "app/DllTestMain.h"
#include "app/Page.h"
#include "app/RadioGroup.h"
#include "app/StringGrid.h"
#include "devices/CollectorCfg.h"
#include "devices/Config_ZRU.h"
#include "devices/JOQ.h"
#include "devices/JOQConfigFile.h"
#include "devices/KEJ1.h"
#include "devices/QDL2.h"
#include "devices/QDL3.h"
#include "devices/SijCfg.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFBoardCfg.h"
#include "drivertest/DllHost.h"
#include "drivertest/DllTestPage.h"
#include "pages/AllPagesFixture.h"
#include "pages/JOQPage.h"
#include "pages/VOT1CfgSet3.h"
#include "platform/ini.h"
#include "support/PtyPair.h"
#include "support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Bad { Pipe, Folder, OverLimit, Empty, Garbage, Utf16, Missing };

const char* Name(Bad b) {
    switch (b) {
    case Bad::Pipe:
        return "Pipe";
    case Bad::Folder:
        return "Folder";
    case Bad::OverLimit:
        return "OverLimit";
    case Bad::Empty:
        return "Empty";
    case Bad::Garbage:
        return "Garbage";
    case Bad::Utf16:
        return "Utf16";
    case Bad::Missing:
        return "Missing";
    }
    return "";
}

class ReaderFixture;

// One reader: where its file goes, its limit, how the user starts it, what
// it says when the file reads but is not of its kind, and the report it
// gives for a file that cannot be used (the first words of a box or a line).
struct Reader {
    const char* name;
    const char* fileName; // in the working directory, chosen in the dialog where there is one
    std::size_t limit;
    // A file of this kind that the reader takes whole (UTF-16 of it is no
    // such file).
    std::string goodText;
    std::function<void(ReaderFixture&)> run;
    // The words a file that reads but is not of this kind gives; nullopt:
    // any bytes are a file of this kind (tips, names, a driver image).
    std::optional<std::string> wrongFormat;
    // The words a missing file gives; "" when a missing file is the usual
    // case and says nothing.
    std::string missing = "打不开文件！";
    // The words a file that cannot be read starts with.
    std::string cannotRead = "打不开文件！";
    // The words of a file too large, when the reader has its own.
    std::string tooLarge;
    bool lineReport = false; // reports in a list or message line, not a box
    // What the user does first (show the page, choose the board).
    std::function<void(ReaderFixture&)> prepare = nullptr;
};

std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

class ReaderFixture : public zebtest::AllPagesWindow {
public:
    ReaderFixture() {
        enterFolder(100);
        fs::copy_file(ZEB_SAMPLE_DRIVER, work.file("libsample.so"));
        openWindow({.port = pty.comName(), .show = false});
        if (!VOT1CfgSet3Form) {
            VOT1CfgSet3Form = new TVOT1CfgSet3Form;
            ownSijWindow = true;
        }
        ZRUConfig.Clear();
        dllPage()->FilePath->setText(QString::fromStdString(work.file("libsample.so")));
    }
    ~ReaderFixture() {
        if (ownSijWindow) {
            delete VOT1CfgSet3Form;
            VOT1CfgSet3Form = nullptr;
        }
        close();
        ClearDllCommandLinePath();
        ChannelNameCount = 0;
        ZRUConfig.Clear();
    }

    TDllTestPage* dllPage() const { return qobject_cast<TDllTestPage*>(form->Page("TabSheet1")); }

    // Everything a reader may change: the device objects' tables, the grids,
    // the lists and the tips.
    std::string Snapshot() const {
        std::string s;
        for (int i = 0; i < 40; ++i) {
            s.append(reinterpret_cast<const char*>(QDL3Device->GetChannelRecord(i)), sizeof(ChannelRecord));
            s.append(reinterpret_cast<const char*>(KEJ1Device->GetChannelRecord(i)), sizeof(ChannelRecord));
        }
        for (auto* board : {WEF1Device->GetCurrentBoard()})
            if (board) s += WEFBoardCfgBytes(*board);
        s += WriteSijCfg(SijCfgFrom(*VOT13Device));
        s += std::to_string(JOQDevice->GetEquipCount()) + "/" + std::to_string(JOQDevice->GetSamplePeriod());
        s += "/" + std::to_string(QDL2Device->Modules().size());
        s += "/" + std::to_string(ZRUConfig.portCount) + "/" + std::to_string(ZRUConfig.EquipCount()) + "/" +
             std::to_string(ZRUConfig.SignalTotal());
        s += "/" + std::to_string(ChannelNameCount) + "/" + form->LearnList.join('|').toStdString();
        for (const TStringGrid* g : form->findChildren<TStringGrid*>())
            for (int r = 0; r < g->RowCount(); ++r)
                for (int c = 0; c < g->ColCount(); ++c)
                    s += g->Cell(c, r).toStdString() + ",";
        for (const QTreeWidget* t : form->findChildren<QTreeWidget*>())
            s += "/" + std::to_string(t->topLevelItemCount());
        return s;
    }

    // Box texts, then new message-window lines, then the driver page's list.
    std::vector<std::string> Reports(int msgLinesBefore) const {
        std::vector<std::string> out;
        // Questions (no caption) ask; they report nothing.
        for (const auto& b : dialogs.boxes())
            if (!b.caption.empty()) out.push_back(b.text);
        for (int i = msgLinesBefore; i < form->MsgLineCount(); ++i)
            out.push_back(form->MsgLine(i).toStdString());
        return out;
    }
    std::vector<std::string> ListLines() const {
        std::vector<std::string> out;
        for (int i = 0; i < dllPage()->ListBox->count(); ++i)
            out.push_back(dllPage()->ListBox->item(i)->text().toStdString());
        return out;
    }

    zebtest::PtyPair pty;
    bool ownSijWindow = false;
};

std::string CollectorFile(CollectorCfgKind kind) {
    std::string text = std::string(CollectorCfg::Header(kind)) + "\r\n";
    for (int i = 0; i < 40; ++i)
        text += "1 1 2 3 4 5 6\r\n";
    return text;
}

Reader Make(const char* name, const char* fileName, std::size_t limit, std::string goodText,
            std::function<void(ReaderFixture&)> run, std::optional<std::string> wrongFormat,
            std::string missing = "打不开文件！", std::string cannotRead = "打不开文件！",
            std::string tooLarge = "", bool lineReport = false) {
    return Reader{name,
                  fileName,
                  limit,
                  std::move(goodText),
                  std::move(run),
                  std::move(wrongFormat),
                  std::move(missing),
                  std::move(cannotRead),
                  std::move(tooLarge),
                  lineReport,
                  nullptr};
}

std::vector<Reader> Readers();

// The page each reader is on, shown (and its board chosen) before the test
// looks at what the window holds.
std::vector<Reader> ReadersOnTheirPages() {
    std::vector<Reader> readers = Readers();
    const std::pair<const char*, const char*> pages[] = {
        {"QDL3", "TabSheet4"},      {"KEJ1", "TabSheet3"},        {"WEFBoard", "TabSheetWEF"},
        {"JOQCfg", "TabSheetJOQ"},  {"JOQDriver", "TabSheetJOQ"}, {"QDL2", "TabSheet5"},
        {"GuxConfig", "TabSheet2"}, {"Ini", "TabSheet1"},         {"ChannelNames", "TabSheet1"},
    };
    for (Reader& r : readers)
        for (const auto& [name, page] : pages)
            if (std::string(r.name) == name)
                r.prepare = [page = page, wef = std::string(name) == "WEFBoard"](ReaderFixture& f) {
                    f.showPage(page);
                    if (wef) f.form->findChild<TRadioGroup*>("WEFBoardType")->SetItemIndex(wefkind::AI);
                };
    return readers;
}

std::vector<Reader> Readers() {
    const auto byDialog = [](const char* page, const char* file, std::function<void(ReaderFixture&)> start) {
        return [file, start](ReaderFixture& f) {
            f.dialogs.answerFile(f.work.file(file));
            start(f);
        };
    };
    std::string ai = "[AI\xB0\xE5.CFG]\r\n";
    for (int i = 0; i < 13; ++i)
        ai += "1  1 2 3 4 5 6\r\n";
    std::string sij = "[SIJ.CFG]\r\n";
    for (int i = 0; i < 9; ++i)
        sij += "1 1 2 3 4 5 6\r\n";
    sij += "16 16 16 16 16 16 16 16 16 16\r\n1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r\n";
    return {
        Make("QDL3", "QDL3.CFG", CollectorCfg::MaxFileBytes, CollectorFile(CollectorCfgKind::QDL3),
             byDialog("TabSheet4", "QDL3.CFG", [](ReaderFixture& f) { f.click("QDL3LoadCfg"); }),
             "配置文件格式不正确!"),
        Make("KEJ1", "KEJ1.CFG", CollectorCfg::MaxFileBytes, CollectorFile(CollectorCfgKind::KEJ1),
             byDialog("TabSheet3", "KEJ1.CFG", [](ReaderFixture& f) { f.click("KEJ1LoadCfg"); }),
             "配置文件格式不正确!"),
        Make(
            "WEFBoard", "AI.CFG", WEFBoardCfgMaxBytes, ai,
            [](ReaderFixture& f) {
                f.dialogs.answerFile(f.work.file("AI.CFG"));
                f.click("WEFLoadConfig");
            },
            "配置文件格式不正确!"),
        Make(
            "SIJ", "SIJ.CFG", SijCfg::MaxFileBytes, sij,
            [](ReaderFixture& f) {
                f.dialogs.answerFile(f.work.file("SIJ.CFG"));
                VOT1CfgSet3Form->CfgResBtn->click();
            },
            "配置文件格式不正确!"),
        Make("JOQCfg", "JOQ.CFG", JOQCfgMaxBytes, "[JOQ.CFG]\r\n1\t60\r\n3\t1\tUPS\r\n1\t0\t-\r\n",
             byDialog("TabSheetJOQ", "JOQ.CFG", [](ReaderFixture& f) { f.trigger("ItemJOQLoadEquip"); }),
             "文件格式不对！", "打不开配置文件！", "打不开配置文件！"),
        Make("JOQDriver", "DRV.BIN", static_cast<std::size_t>(TJOQPage::MaxDriverBytes), "",
             byDialog("TabSheetJOQ", "DRV.BIN", [](ReaderFixture& f) { f.click("JOQDownLoadFileBtn"); }),
             std::nullopt, "文件打开失败!", "文件打开失败!", "驱动程序文件不能大于65280字节"),
        Make("QDL2", "QDL2.CFG", DVQDL2::MaxFileBytes, "1:A\t0 A 0 100 0 10\n",
             byDialog("TabSheet5", "QDL2.CFG", [](ReaderFixture& f) { f.click("QDL2ReadCfg"); }),
             "读配置文件不成功", "读配置文件不成功", "读配置文件不成功"),
        Make(
            "GuxConfig", "config.txt", CConfig_ZRU::MaxFileBytes,
            "[GUXID]\n17\n[COM]\n1 S 9600 N 8 1\n[EQUIP]\n1 3 1 1 2.5 Meter\n[SIGNAL]\n0 0 V\n",
            [](ReaderFixture& f) { f.click("ZRU1SampleBtn"); }, "配置文件中没有[COM]串口配置",
            "配置文件不在当前目录中"),
        Make(
            "Ini", "zeb2000.ini", win::IniFile::MaxFileBytes, "",
            [](ReaderFixture& f) { f.click("MultiEquipQueryBtn"); }, "不存在zeb2000.ini或设备数量设置不正确",
            "不存在zeb2000.ini或设备数量设置不正确", "打不开文件！", "", true),
        Make(
            "ChannelNames", "libsample.TXT", MaxChannelNameFileBytes, "",
            [](ReaderFixture& f) { f.click("DLLMessageBtn"); }, std::nullopt, "", "打不开文件！", "", true),
        Make(
            "Tips", TMainForm::TipsFileName, TMainForm::MaxTipsFileBytes, "",
            [](ReaderFixture& f) { f.form->ReadTipsFile(TMainForm::TipsFileName); }, std::nullopt, "",
            "打不开文件！", "", true),
    };
}

struct Case {
    Reader reader;
    Bad bad;
};

std::vector<Case> Cases() {
    std::vector<Case> out;
    for (const Reader& r : ReadersOnTheirPages())
        for (Bad b :
             {Bad::Pipe, Bad::Folder, Bad::OverLimit, Bad::Empty, Bad::Garbage, Bad::Utf16, Bad::Missing})
            out.push_back({r, b});
    return out;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.reader.name << "/" << Name(c.bad);
}

class UserFileReaders : public ::testing::TestWithParam<Case> {};

TEST_P(UserFileReaders, EndAtOnceNamingTheCauseAndChangeNothing) {
    const Case& c = GetParam();
    const Reader& r = c.reader;
    ReaderFixture f;
    const std::string path = f.work.file(r.fileName);
    switch (c.bad) {
    case Bad::Pipe:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Bad::Folder:
        fs::create_directory(path);
        break;
    case Bad::OverLimit: {
        // A file of its kind, made one byte too long.
        std::string text = r.goodText;
        text.resize(r.limit + 1, ' ');
        f.work.write(r.fileName, text);
        break;
    }
    case Bad::Empty:
        f.work.write(r.fileName, "");
        break;
    case Bad::Garbage: {
        std::string bytes;
        for (int i = 0; i < 3000; ++i)
            bytes += static_cast<char>((i * 131 + 7) & 0xFF);
        f.work.write(r.fileName, bytes);
        break;
    }
    case Bad::Utf16:
        f.work.write(r.fileName, Utf16(r.goodText.empty() ? "[Equip]\r\nTotalEquips=1\r\n" : r.goodText));
        break;
    case Bad::Missing:
        break;
    }
    // The content cases of a reader that takes any bytes are files of its
    // kind: nothing to say (the driver image would go on to the link).
    const bool content = c.bad == Bad::Empty || c.bad == Bad::Garbage || c.bad == Bad::Utf16;
    if (content && !r.wrongFormat) GTEST_SKIP() << "any bytes are a " << r.name << " file";

    if (r.prepare) r.prepare(f);
    f.dialogs.clear();
    const std::string before = f.Snapshot();
    const int msgBefore = f.form->MsgLineCount();
    r.run(f);

    std::string expected;
    switch (c.bad) {
    case Bad::Pipe:
        expected = "这不是普通文件";
        break;
    case Bad::Folder:
        expected = "这是一个文件夹";
        break;
    case Bad::OverLimit:
        expected = r.tooLarge.empty() ? "文件太大，不是这种文件" : r.tooLarge;
        break;
    case Bad::Missing:
        expected = r.missing;
        break;
    default:
        expected = *r.wrongFormat;
        break;
    }
    std::vector<std::string> reports = f.Reports(msgBefore);
    // The driver page says it in its list.
    if (r.lineReport && !expected.empty())
        for (const std::string& l : f.ListLines())
            if (l.find(expected) != std::string::npos) reports.push_back(l);
    if (expected.empty()) {
        for (const std::string& l : reports)
            EXPECT_EQ(l.find("打不开"), std::string::npos) << l;
    } else {
        ASSERT_EQ(reports.size(), 1u) << [&] {
            std::string all;
            for (const auto& l : reports)
                all += "[" + l + "]";
            return all;
        }();
        EXPECT_NE(reports[0].find(expected), std::string::npos) << reports[0];
        // A file that cannot be read is named with the page's own words first.
        if (c.bad == Bad::Pipe || c.bad == Bad::Folder || (c.bad == Bad::OverLimit && r.tooLarge.empty())) {
            EXPECT_EQ(reports[0].find(r.cannotRead), 0u) << reports[0];
            EXPECT_NE(reports[0].find(r.fileName), std::string::npos) << reports[0];
        }
    }
    const std::string after = f.Snapshot();
    EXPECT_TRUE(after == before)
        << "changed from byte "
        << std::mismatch(before.begin(), before.end(), after.begin(), after.end()).first - before.begin();
    EXPECT_EQ(CommBusy.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryReader, UserFileReaders, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.reader.name) + "_" + Name(info.param.bad);
                         });

// A channel file with its last line written twice, through the page's real
// load: the box of the kind, the line named in the message window, and
// nothing changed.
void PrintTo(const Reader& r, std::ostream* os) {
    *os << r.name;
}

class ChannelFileLineTooMany : public ::testing::TestWithParam<Reader> {};

TEST_P(ChannelFileLineTooMany, IsNamedAndChangesNothing) {
    const Reader& r = GetParam();
    ReaderFixture f;
    std::string text = r.goodText;
    const std::size_t lastEnd = text.rfind('\n');
    const std::size_t lastStart = text.rfind('\n', lastEnd - 1) + 1; // npos + 1 is 0
    text += text.substr(lastStart, lastEnd + 1 - lastStart);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    f.work.write(r.fileName, text);
    if (r.prepare) r.prepare(f);
    f.dialogs.clear();
    const std::string before = f.Snapshot();
    const int msgBefore = f.form->MsgLineCount();
    r.run(f);
    const std::vector<std::string> reports = f.Reports(msgBefore);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], *r.wrongFormat);
    EXPECT_EQ(reports[1].rfind("格式错误:第" + std::to_string(lines) + "行: ", 0), 0u) << reports[1];
    EXPECT_TRUE(f.Snapshot() == before);
    EXPECT_EQ(CommBusy.load(), 0);
}

std::vector<Reader> ChannelFileReaders() {
    std::vector<Reader> out;
    for (const Reader& r : ReadersOnTheirPages())
        for (const char* name : {"QDL3", "KEJ1", "WEFBoard", "SIJ", "JOQCfg", "QDL2"})
            if (std::string(r.name) == name) out.push_back(r);
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryChannelFile, ChannelFileLineTooMany, ::testing::ValuesIn(ChannelFileReaders()),
                         [](const ::testing::TestParamInfo<Reader>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
