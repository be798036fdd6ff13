// The JOQ page against a concentrator whose answer to one information read
// comes after the read gave up: the engineer then clicks each other read and
// 下发 at once. The driver text, the production number, the two bitmaps and
// the communication parameters are told apart by their bytes, so a late
// answer taken for another read's shows; and 下发 writes back only what the
// concentrator holds.
#include "comm/LineLedger.h"
#include "pages/JoqPageFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using joqtest::Bytes;
using sim::JoqSim;

constexpr char DriverText[] = "JOQ-DRV UPS/485 V1.02";
constexpr char ProductNo[] = "SN-2026-0042";
const char* const Earlier = "earlier";

class JoqLate : public joqtest::JoqPageFixture {
protected:
    void SetUp() override {
        JoqPageFixture::SetUp();
        CommForgetOwed();
    }
    void TearDown() override {
        if (bus) bus->answerOnceGivenUp({});
        CommForgetOwed();
        JoqPageFixture::TearDown();
    }

    // The concentrator's own data, every piece unlike the others.
    void holdData() {
        bus->setDriverText(DriverText);
        bus->setProductNo(ProductNo);
        Bytes result(32, 0);
        result[1] = 0x40; // the device at address 9 failed
        bus->setControlResult(result);
        Bytes state(33, 0);
        state[0] = 1;    // the driver runs
        state[1] = 0x80; // the device at address 0 answers
        bus->setEquipState(state);
        bus->setBauds(19200, 4800, 0x1E);
    }

    // What the page shows that no read of the concentrator answered.
    void check(const std::string& when, std::vector<std::string>& wrong) {
        auto bad = [&](const std::string& what) { wrong.push_back(when + ": " + what); };
        std::vector<std::string> lines;
        for (int i = 0; i < form->MsgLineCount(); ++i)
            lines.push_back(form->MsgLine(i).toStdString());
        const std::vector<std::vector<std::string>> allowed = {
            {Earlier}, {DriverText}, {"设备1(地址:0)  成功", "设备2(地址:9)  失败"}};
        if (std::find(allowed.begin(), allowed.end(), lines) == allowed.end()) {
            std::string all;
            for (const auto& l : lines)
                all += "[" + l + "]";
            bad("message window " + all);
        }
        const std::string number = page->JOQProductNoBox->text().toStdString();
        if (number != ProductNo) bad("production number \"" + number + "\"");
        const int images[2] = {TJOQPage::RowImage(list()->topLevelItem(0)),
                               TJOQPage::RowImage(list()->topLevelItem(1))};
        if (!(images[0] == imagesBefore[0] && images[1] == imagesBefore[1]) &&
            !(images[0] == 0 && images[1] == 1))
            bad("row images " + std::to_string(images[0]) + "," + std::to_string(images[1]));
        const std::string rates = page->JOQBaud->currentText().toStdString() + "/" +
                                  page->JOQEquipBaud->currentText().toStdString();
        if (rates != ratesBefore && rates != "19200/4800") bad("rates " + rates);
        for (const auto& box : dialogs.boxes())
            if (box.caption == "DRV信息") bad("the driver is said not to run");
        const Bytes written = bus->writtenProductNo();
        Bytes own(ProductNo, ProductNo + sizeof ProductNo - 1);
        own.resize(30, 0);
        if (!written.empty() && written != own)
            bad("written production number \"" + std::string(written.begin(), written.end()) + "\"");
    }

    // The click ended in success: its status, and no box.
    bool succeeded() const { return dialogs.boxes().empty() && form->StatusText() == "操作成功"; }

    int imagesBefore[2] = {0, 0};
    std::string ratesBefore;
};

struct Read {
    const char* name;
    std::uint8_t cid2;
    std::function<QToolButton*(TJOQPage&)> button;
};

const std::vector<Read>& Reads() {
    static const std::vector<Read> reads = {
        {"DRV信息", 0x29, [](TJOQPage& p) { return p.JOQGetDRVInfoBtn; }},
        {"读取", 0x2A, [](TJOQPage& p) { return p.GetJOQProductNo; }},
        {"控制结果", 0x28, [](TJOQPage& p) { return p.JOQControlRTNBtn; }},
        {"运行状态", 0x54, [](TJOQPage& p) { return p.JOQEquipStateBtn; }},
        {"读取通讯参数", 0x53, [](TJOQPage& p) { return p.JOQGetCommParaBtn; }},
    };
    return reads;
}

struct LateCase {
    std::size_t read; // the read that times out first, in Reads()
    bool everyAnswer; // every answer of the concentrator is late, not only that read's
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << Reads()[c.read].name << (c.everyAnswer ? ", every answer late" : ", its answer late");
}

class JoqLateRead : public JoqLate, public ::testing::WithParamInterface<LateCase> {};

// A read timed out against a concentrator that answers it just after the
// give-up; then at once every other read, and 下发. With only that answer
// late each of those succeeds with its own command's answer; with every
// answer late each fails or shows its own. The production number written is
// always the one the concentrator holds.
TEST_P(JoqLateRead, ATimedOutReadLeavesNoAnswerForTheNextClick) {
    const Read& late = Reads()[GetParam().read];
    const bool everyAnswer = GetParam().everyAnswer;
    addRows({{0, 0}, {9, 0}});
    holdData();
    form->MsgClear();
    form->MsgAdd(Earlier);
    page->JOQProductNoBox->setText(ProductNo);
    imagesBefore[0] = TJOQPage::RowImage(list()->topLevelItem(0));
    imagesBefore[1] = TJOQPage::RowImage(list()->topLevelItem(1));
    ratesBefore =
        page->JOQBaud->currentText().toStdString() + "/" + page->JOQEquipBaud->currentText().toStdString();
    ASSERT_NE(ratesBefore, "19200/4800");
    dialogs.clear();
    std::vector<std::string> wrong;

    // Every answer leaves just after its read gave up.
    bus->answerOnceGivenUp([] { return static_cast<long>(CommLedgerCounts().owed); },
                           std::chrono::milliseconds(40));
    late.button(*page)->click();
    if (!everyAnswer) bus->answerOnceGivenUp({});
    ASSERT_EQ(requests(late.cid2).size(), 1u);
    EXPECT_NE(lastBox().find("设备未应答"), std::string::npos) << lastBox();
    check(std::string(late.name) + " timed out", wrong);

    auto click = [&](const char* name, QToolButton* button) {
        dialogs.clear();
        button->click();
        if (!everyAnswer) {
            EXPECT_TRUE(succeeded()) << name << ": " << lastBox();
        }
        check(name, wrong);
    };
    for (const Read& next : Reads())
        if (&next != &late) click(next.name, next.button(*page));
    click("下发", page->SetJOQProductNo);
    ASSERT_EQ(requests(0x55).size(), 1u);
    if (!everyAnswer) {
        EXPECT_FALSE(bus->writtenProductNo().empty());
    }

    std::set<std::string> distinct(wrong.begin(), wrong.end());
    std::string all;
    for (const auto& w : distinct)
        all += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << all;
}

std::vector<LateCase> LateCases() {
    std::vector<LateCase> v;
    for (bool every : {false, true})
        for (std::size_t r = 0; r < Reads().size(); ++r)
            v.push_back({r, every});
    return v;
}

std::string CaseName(const ::testing::TestParamInfo<LateCase>& info) {
    static const char* const names[] = {"DriverInfo", "ProductNo", "ControlResult", "EquipState",
                                        "CommParams"};
    return std::string(names[info.param.read]) +
           (info.param.everyAnswer ? "_EveryAnswerLate" : "_ItsAnswerLate");
}

INSTANTIATE_TEST_SUITE_P(Reads, JoqLateRead, ::testing::ValuesIn(LateCases()), CaseName);

} // namespace
