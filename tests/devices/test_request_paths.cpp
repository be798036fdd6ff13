// Every place in the tool that writes a request to the line, found in the
// sources (the call sites of CommWriteFile), is driven on a marked line while
// a stale answer arrives: the stale answer is dropped before the request goes
// out, and the request's own answer is the one taken. A sender found with no
// row here fails the table until it has one.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineSettle.h"
#include "devices/JOQ.h"
#include "devices/KEJ1.h"
#include "devices/QDL2.h"
#include "devices/QDL3.h"
#include "devices/VOT1.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "devices/WEFChannelBoards.h"
#include "devices/ZRU1.h"
#include "platform/ui_hooks.h"
#include "sim/DollarSim.h"
#include "sim/GuxSim.h"
#include "sim/JoqSim.h"
#include "sim/QDL2Sim.h"
#include "sim/TildeSim.h"
#include "sim/WEFBoardSim.h"
#include "support/PtyPair.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The functions whose bodies write to the line, by their qualified names.
std::set<std::string> SendersInTheSources() {
    std::set<std::string> senders;
    const std::regex signature(R"(([A-Za-z_][\w:]*)\s*\()");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZEB_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string name = entry.path().filename().string();
        if (name == "Commovl.cpp") continue; // the channel function itself
        std::ifstream in(entry.path());
        std::string line, function;
        while (std::getline(in, line)) {
            // A definition starts at the first column.
            std::smatch m;
            if (!line.empty() && std::isalpha(static_cast<unsigned char>(line[0])) &&
                line.find('(') != std::string::npos && std::regex_search(line, m, signature) &&
                m[1] != "if" && m[1] != "for" && m[1] != "while")
                function = m[1];
            if (line.find("CommWriteFile(") != std::string::npos) senders.insert(function);
        }
    }
    return senders;
}

// The line, the device objects and whichever simulator a row needs.
struct Line {
    zebtest::PtyPair pty;
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::unique_ptr<sim::TildeSim> tilde;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<sim::DollarSim> dollar;
    std::unique_ptr<sim::QDL2Sim> qdl2;
    std::unique_ptr<GuxSim> gux;

    bool open() {
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        return handle != win::INVALID_HANDLE_VALUE;
    }
    ~Line() {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        boards.reset();
        if (tilde) tilde->stop();
        if (dollar) dollar->stop();
        if (qdl2) qdl2->stop();
        if (gux) gux->stop();
    }
    void collector() {
        tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
        tilde->installCollector();
        tilde->editCollector([](sim::TildeSim::Collector& m) {
            for (int i = 0; i < m.Channels; ++i)
                m.values[i] = 7.0f;
        });
        tilde->start();
    }
    void board(std::uint8_t code, std::uint8_t ver) {
        tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
        boards = std::make_unique<sim::WEFBoardSim>(*tilde);
        sim::WEFBoardSim::Board b;
        b.code = code;
        b.ver = ver;
        boards->add(b);
        tilde->start();
    }
};

// One way a sender is driven: the device it serves, and its request.
struct Run {
    const char* device;
    // Starts the simulator; returns the request, which must succeed with the
    // device's own answer.
    std::function<std::function<bool()>(Line&)> arrange;
};

// A row: the runs of a sender, or why it has none here.
struct Row {
    std::vector<Run> runs;
    const char* elsewhere = nullptr;
};

const std::map<std::string, Row>& Rows() {
    static const std::map<std::string, Row> rows = {
        {"DVEquipment::WriteRequest",
         {{
             {"QDL-3",
              [](Line& l) {
                  l.collector();
                  auto d = std::make_shared<DVQDL3>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>(
                      [d] { return d->ReadQuantized() && d->GetChannelRecord(0)->FloatAt(0) == 7.0f; });
              }},
             {"VOT-1 block",
              [](Line& l) {
                  l.collector();
                  auto d = std::make_shared<DVVOT1>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] {
                      std::string block;
                      return d->ReadShiftBlock(block) && block.size() == 26;
                  });
              }},
             {"KEJ-1",
              [](Line& l) {
                  l.dollar = std::make_unique<sim::DollarSim>(l.pty.deviceFd(), 1);
                  l.dollar->editModel([](sim::DollarSim::Model& m) { m.clock = "563412280199"; });
                  l.dollar->start();
                  auto d = std::make_shared<DVKEJ1>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] {
                      char clock[13] = {};
                      return d->ReadClock(clock, sizeof clock) && std::string(clock) == "563412280199";
                  });
              }},
             {"SIJ-1",
              [](Line& l) {
                  l.board(0x31, 0x00);
                  auto d = std::make_shared<DVVOT13>();
                  d->SetVer(0x00);
                  d->SetCid1(0x90);
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] { return d->FastCall(); });
              }},
             {"WEF board",
              [](Line& l) {
                  l.board(0x34, 0x20);
                  auto d = std::make_shared<WEF_AIBoard>();
                  d->SetVer(0x20);
                  d->SetCid1(0x90);
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] {
                      int y, mo, da, h, mi, s;
                      return d->ReadDateTime(y, mo, da, h, mi, s);
                  });
              }},
             {"WEF unit's board probe (no purge)",
              [](Line& l) {
                  l.board(0x34, 0x20);
                  auto vot = std::make_shared<DVVOT13>();
                  auto d = std::shared_ptr<DVWEF1>(new DVWEF1(vot.get()), [vot](DVWEF1* p) { delete p; });
                  d->SetVer(0x20);
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] {
                      return d->ScanBoard(1, DVEquipment::DefaultIdleTicks, 0x90, false) &&
                             d->GetScannedKind() == wefkind::AI;
                  });
              }},
             {"JOQ",
              [](Line& l) {
                  auto j = std::make_unique<sim::JoqSim>(l.pty.deviceFd());
                  j->setAddress(1);
                  l.tilde = std::move(j);
                  l.tilde->start();
                  auto d = std::make_shared<DVJOQ>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] {
                      JOQConfig config;
                      return d->ReadConfig(config) && config.address == 1;
                  });
              }},
         }}},
        {"DVQDL2::SendRequest",
         {{
             {"QDL-2",
              [](Line& l) {
                  l.qdl2 = std::make_unique<sim::QDL2Sim>(l.pty.deviceFd());
                  sim::QDL2Sim::RawValues raw;
                  raw.fill(0);
                  l.qdl2->addAnalog(1, raw);
                  l.qdl2->start();
                  auto d = std::make_shared<DVQDL2>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d, h = l.handle] {
                      float values[QDL2Frame::Channels] = {};
                      return d->ReadAnalog(h, 1, values) == 1;
                  });
              }},
         }}},
        {"DVZRU1::SendRaw",
         {{
             {"GUX",
              [](Line& l) {
                  l.gux = std::make_unique<GuxSim>(l.pty.deviceFd(), 1);
                  l.gux->start();
                  auto d = std::make_shared<DVZRU1>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] { return d->Connect(); });
              }},
         }}},
        {"DVZRU1::SearchAddress",
         {{
             {"GUX address search",
              [](Line& l) {
                  l.gux = std::make_unique<GuxSim>(l.pty.deviceFd(), 3);
                  l.gux->start();
                  auto d = std::make_shared<DVZRU1>();
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] { return d->SearchAddress(0, 5) == 3; });
              }},
         }}},
        {"DVZRU1::WaitForFactoryStart",
         {{},
          "the unit's restart probes, on the unit restarting at its factory rate: "
          "test_zru1.cpp (FactoryProbe)"}},
        {"PortWriteBytes",
         {{
             {"modem command",
              [](Line& l) {
                  return std::function<bool()>([&l] {
                      if (PortWriteBytes(l.handle, "ATZ\r", 4) != 1) return false;
                      // What reaches the modem is the command alone.
                      std::string got;
                      const auto until = std::chrono::steady_clock::now() + 10s;
                      char c = 0;
                      while (got.size() < 4 && std::chrono::steady_clock::now() < until)
                          if (::read(l.pty.deviceFd(), &c, 1) == 1)
                              got += c;
                          else
                              std::this_thread::sleep_for(1ms);
                      return got == "ATZ\r";
                  });
              }},
         }}},
        {"RawPortSession::SendBehind",
         {{},
          "the NYB2000 page and the WEF E1 panel: tests/pages/test_nyb_page.cpp "
          "(ALateRecordIsDroppedBeforeTheNextCommandGoesOut)"}},
        {"TTerminal::Memo1KeyPress",
         {{}, "the terminal takes the line settled: it shows all the line carries"}},
        {"TTerminal::SendBlockButtonClick",
         {{}, "the terminal takes the line settled: it shows all the line carries"}},
    };
    return rows;
}

TEST(RequestPaths, EverySenderInTheSourcesHasARow) {
    const std::set<std::string> senders = SendersInTheSources();
    ASSERT_FALSE(senders.empty());
    for (const std::string& s : senders)
        EXPECT_TRUE(Rows().count(s)) << "a sender with no row: " << s;
    for (const auto& [name, row] : Rows())
        EXPECT_TRUE(senders.count(name)) << "a row for no sender (renamed?): " << name;
}

struct Param {
    std::string sender;
    const Run* run;
};

void PrintTo(const Param& p, std::ostream* os) {
    *os << p.sender << " (" << p.run->device << ")";
}

std::vector<Param> Params() {
    std::vector<Param> out;
    for (const auto& [name, row] : Rows())
        for (const Run& run : row.runs)
            out.push_back({name, &run});
    return out;
}

class StaleFrameOnAMarkedLine : public ::testing::TestWithParam<Param> {
protected:
    void TearDown() override {
        CommForgetUnsettled();
        ui::resetHooks();
    }
};

TEST_P(StaleFrameOnAMarkedLine, IsDroppedAndTheRequestTakesItsOwnAnswer) {
    Line line;
    ASSERT_TRUE(line.open());
    std::function<bool()> request = GetParam().run->arrange(line);
    // Whatever the device answered late, in its frame's shape: it comes while
    // the next request waits, after that request's purge.
    const std::string stale = "~0001900000C0FD3B\r";
    CommMarkUnsettled(line.handle);
    CommResetSettleCounts();
    std::thread late([&] {
        std::this_thread::sleep_for(150ms);
        ASSERT_EQ(::write(line.pty.deviceFd(), stale.data(), stale.size()),
                  static_cast<ssize_t>(stale.size()));
    });
    const bool ok = request();
    late.join();
    EXPECT_TRUE(ok) << "the request's own answer was not the one taken";
    EXPECT_EQ(CommSettleCounts().settles, 1u);
    EXPECT_EQ(CommSettleCounts().dropped, stale.size()) << "the stale answer went before the request";
    EXPECT_FALSE(CommLineUnsettled());
}

INSTANTIATE_TEST_SUITE_P(EverySender, StaleFrameOnAMarkedLine, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             std::string name = info.param.sender + "_" + info.param.run->device;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
