// Every place in the tool that writes to a port or socket, found in the
// sources (headers too) outside the platform layer and the channel functions,
// is driven on a line that owes an answer while that answer waits on it: the
// owed answer pays its debt and is dropped, and the request's own answer is
// the one taken. A writer found with no row here fails the table until it
// has one.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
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

// The functions whose bodies write to the line, by their qualified names; in
// a header, the header itself.
std::set<std::string> SendersInTheSources() {
    std::set<std::string> senders;
    // Captures the identifier, with any "::" qualifiers, that stands right before a "(". On "bool
    // DVEquipment::WriteRequest(const char* cmd)" the leftmost match is
    // "DVEquipment::WriteRequest", because "bool" is followed by a name, not a bracket.
    const std::regex signature(R"(([A-Za-z_][\w:]*)\s*\()");
    // Every way to write bytes to a port or socket.
    const std::regex write(R"((\bCommWriteFile|\bCommWriteRequest|\bPortWriteBytes|win::WriteFile|win::send|)"
                           R"(::write|::send|::sendto|\bWriteFile)\s*\()");
    // ZEB_SOURCE_DIR is the project root. Only its "src" tree is scanned, at any depth.
    const fs::path src = fs::path(ZEB_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        // Only C++ sources and headers can hold a sender; every other file is passed over.
        if (ext != ".cpp" && ext != ".h") continue;
        // The platform layer and the channel functions are what is written
        // through.
        if (fs::relative(entry.path(), src).begin()->string() == "platform") continue;
        const std::string name = entry.path().filename().string();
        // These channel files are skipped by file name wherever they sit in the tree, not by path.
        if (name == "Commovl.cpp" || name == "Commovl.h" || name == "LineLedger.cpp" ||
            name == "LineLedger.h")
            continue;
        std::ifstream in(entry.path());
        // function is not reset between lines, so each write is charged to the nearest definition
        // line above it in the same file.
        std::string line, function;
        while (std::getline(in, line)) {
            // A definition starts at the first column.
            std::smatch m;
            // A line that opens at column 0 with a letter and holds a call-like name is taken as a
            // definition. The if/for/while exclusion keeps a control statement written at column 0
            // from replacing the current function.
            if (!line.empty() && std::isalpha(static_cast<unsigned char>(line[0])) &&
                line.find('(') != std::string::npos && std::regex_search(line, m, signature) &&
                m[1] != "if" && m[1] != "for" && m[1] != "while")
                function = m[1];
            const auto comment = line.find("//");
            // Everything after the first "//" is dropped, so a write that appears only in a
            // comment is not counted.
            const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
            // One line can hold several writes; each one is judged on its own.
            for (auto it = std::sregex_iterator(code.begin(), code.end(), write);
                 it != std::sregex_iterator(); ++it) {
                // A declaration or definition names the function: a type
                // stands before it, where a call has an operator, a bracket
                // or "return".
                std::string before = code.substr(0, static_cast<std::size_t>(it->position()));
                while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back())))
                    before.pop_back();
                // "int PortWriteBytes(" ends in a letter before the name, so it is a declaration
                // and is skipped. "n = ::write(", "if (!CommWriteFile(" and "return WriteFile("
                // end in "=", "!" or "return", so they count as calls.
                const bool declared =
                    !before.empty() &&
                    (std::isalnum(static_cast<unsigned char>(before.back())) || before.back() == '_' ||
                     before.back() == '*' || before.back() == '&') &&
                    !std::regex_search(before, std::regex(R"((^|\W)return$)"));
                // A header has no enclosing definition to charge, so the header's file name stands
                // for every write inside it.
                if (!declared) senders.insert(ext == ".h" ? "header " + name : function);
            }
        }
    }
    return senders;
}

// The line, the device objects and whichever simulator a row needs.
struct Line {
    zebtest::PtyPair pty;
    // The port handle the device objects write through. It stays INVALID_HANDLE_VALUE until open()
    // succeeds, and the destructor closes it only if it was opened.
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    // The simulators sit on the device side of the pty. A row fills only the ones it needs, and
    // JoqSim is held through the tilde slot.
    std::unique_ptr<sim::TildeSim> tilde;
    std::unique_ptr<sim::WEFBoardSim> boards;
    std::unique_ptr<sim::DollarSim> dollar;
    std::unique_ptr<sim::QDL2Sim> qdl2;
    std::unique_ptr<GuxSim> gux;

    bool open() {
        // Opens the tool side of the pty at 9600 baud, no parity, 8 data bits, 1 stop bit.
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        return handle != win::INVALID_HANDLE_VALUE;
    }
    ~Line() {
        // The port is closed before any simulator stops. boards, which was built over *tilde, is
        // released before tilde is stopped.
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        boards.reset();
        if (tilde) tilde->stop();
        if (dollar) dollar->stop();
        if (qdl2) qdl2->stop();
        if (gux) gux->stop();
    }
    // Every collector channel reads 7.0f, the value the QDL-3 run checks for in channel 0.
    void collector() {
        tilde = std::make_unique<sim::TildeSim>(pty.deviceFd());
        tilde->installCollector();
        tilde->editCollector([](sim::TildeSim::Collector& m) {
            for (int i = 0; i < m.Channels; ++i)
                m.values[i] = 7.0f;
        });
        tilde->start();
    }
    // Serves one WEF board with the given code and version over a TildeSim. The runs that use it
    // set the device's version to the same value.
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
    // Label printed with the sender in failure output and test names.
    const char* device;
    // Starts the simulator; returns the request, which must succeed with the
    // device's own answer.
    std::function<std::function<bool()>(Line&)> arrange;
};

// A row: the runs of a sender, or why it has none here.
struct Row {
    std::vector<Run> runs;
    // When set, the reason this sender is covered elsewhere. Every such row has no runs, so it
    // only satisfies the table check.
    const char* elsewhere = nullptr;
};

const std::map<std::string, Row>& Rows() {
    // Keys must match SendersInTheSources output exactly. The map is static, so the Run pointers
    // that Params hands out stay valid for the whole test program.
    static const std::map<std::string, Row> rows = {
        {"DVEquipment::WriteRequest",
         {{
             {"QDL-3",
              [](Line& l) {
                  l.collector();
                  auto d = std::make_shared<DVQDL3>();
                  d->SetPort(l.handle, 1);
                  // Passes only if the answer read is the collector's, with channel 0 at 7.0f, and
                  // not the owed frame.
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
                      // A shift block taken from the owed frame would not be the 26 characters
                      // this expects.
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
                      // 13 bytes hold the 12-character clock plus its terminator. The request must
                      // read back the exact string the simulator was given.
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
                  // DVWEF1 gets a raw pointer to vot. The deleter captures vot, so vot outlives
                  // the unit for as long as d does.
                  auto d = std::shared_ptr<DVWEF1>(new DVWEF1(vot.get()), [vot](DVWEF1* p) { delete p; });
                  d->SetVer(0x20);
                  d->SetPort(l.handle, 1);
                  return std::function<bool()>([d] {
                      // The probe must still find the board and report it as an AI board with the
                      // owed bytes ahead of its answer.
                      return d->ScanBoard(1, DVEquipment::DefaultIdleTicks, 0x90, false) &&
                             d->GetScannedKind() == wefkind::AI;
                  });
              }},
             {"JOQ",
              [](Line& l) {
                  auto j = std::make_unique<sim::JoqSim>(l.pty.deviceFd());
                  j->setAddress(1);
                  // JoqSim is moved into the tilde slot, so ~Line stops it like any TildeSim.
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
                  // A single analog unit at address 1 with all raw values zero. ReadAnalog must
                  // report exactly 1 for it.
                  l.qdl2->addAnalog(1, raw);
                  l.qdl2->start();
                  auto d = std::make_shared<DVQDL2>();
                  d->SetPort(l.handle, 1);
                  // The handle is copied in because ReadAnalog takes the port explicitly.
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
                  // The simulated unit answers at address 3, so the search over 0 to 5 must stop
                  // on it and not on the owed frame.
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
         {{},
          "the modem's own commands, a plain write: the modem, not the device, answers them, "
          "and the port is purged first (tests/comm/test_comm_port.cpp)"}},
        {"writeText", {{}, "the modem's commands and dial string, through PortWriteBytes (its row)"}},
        {"RawPortSession::Write",
         {{},
          "the NYB2000 page and the WEF E1 panel: tests/pages/test_nyb_page.cpp "
          "(ALateRecordIsDroppedBeforeTheNextCommandGoesOut)"}},
        {"TTerminal::Memo1KeyPress",
         {{},
          "the terminal's plain write: the engineer owns the line and sees all it carries "
          "(tests/app/test_terminal_window.cpp, KeysGoOutInOrderAndEveryByteIsShown)"}},
        {"TTerminal::SendBlockButtonClick", {{}, "the terminal's plain write, as its keys"}},
    };
    return rows;
}

TEST(RequestPaths, EverySenderInTheSourcesHasARow) {
    const std::set<std::string> senders = SendersInTheSources();
    // An empty scan would let every sender check pass vacuously, for example if the source
    // directory were wrong.
    ASSERT_FALSE(senders.empty());
    for (const std::string& s : senders)
        EXPECT_TRUE(Rows().count(s)) << "a sender with no row: " << s;
    // The reverse check flags rows left behind after a sender was renamed or removed.
    for (const auto& [name, row] : Rows())
        EXPECT_TRUE(senders.count(name)) << "a row for no sender (renamed?): " << name;
}

struct Param {
    std::string sender;
    // Points into the static table from Rows(), never to a copy.
    const Run* run;
};

// gtest uses this to show which sender and device a failing case ran.
void PrintTo(const Param& p, std::ostream* os) {
    *os << p.sender << " (" << p.run->device << ")";
}

std::vector<Param> Params() {
    std::vector<Param> out;
    // One case per run. Rows with only a reason add none.
    for (const auto& [name, row] : Rows())
        for (const Run& run : row.runs)
            out.push_back({name, &run});
    return out;
}

class OwedAnswerOnTheLine : public ::testing::TestWithParam<Param> {
protected:
    // Owed entries and UI hooks are global, so they are cleared after each case, pass or fail, to
    // keep later cases clean.
    void TearDown() override {
        CommForgetOwed();
        ui::resetHooks();
    }
};

TEST_P(OwedAnswerOnTheLine, PaysItsDebtAndTheRequestTakesItsOwnAnswer) {
    Line line;
    ASSERT_TRUE(line.open());
    std::function<bool()> request = GetParam().run->arrange(line);
    // What the device still owed from a request that gave up, in its
    // frame's shape, already on the line when the next request is asked for.
    const bool binary = line.gux != nullptr;
    std::string owed = "~0001900000C0FD3B\r";
    if (binary) {
        const auto frame = GuxSim::Frame(1, 0xA3, {0x01});
        owed.assign(frame.begin(), frame.end());
    }
    // Registers the debt on this handle before the bytes arrive. The matcher is DVZRU1::OwedAnswer
    // for binary frames and TextLineAnswer otherwise.
    CommOweAnswer(line.handle, binary ? DVZRU1::OwedAnswer() : TextLineAnswer, 5000);
    // Written from the device side, so the owed bytes reach the port as if the device had sent
    // them late.
    ASSERT_EQ(::write(line.pty.deviceFd(), owed.data(), owed.size()), static_cast<ssize_t>(owed.size()));
    // Waits up to 10 s until all owed bytes are in the input queue. If they never arrive the loop
    // just ends, and the dropped-count check below fails.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        win::COMSTAT stat{};
        if (CommClearCommError(line.handle, nullptr, &stat) && stat.cbInQue >= owed.size()) break;
        std::this_thread::sleep_for(1ms);
    }
    // Counts are zeroed after the wait, so they reflect only what the request itself did.
    CommResetLedgerCounts();
    EXPECT_TRUE(request()) << "the request's own answer was not the one taken";
    EXPECT_EQ(CommLedgerCounts().paid, 1u);
    // Every owed byte must be discarded, no more and no fewer. For the text frame that is the full
    // length of owed, carriage return included.
    EXPECT_EQ(CommLedgerCounts().dropped, owed.size()) << "the owed answer went before the request";
    EXPECT_EQ(CommOwedAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EverySender, OwedAnswerOnTheLine, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             // Non-alphanumerics become "_", so "DVEquipment::WriteRequest" with
                             // "QDL-3" names the case DVEquipment__WriteRequest_QDL_3.
                             std::string name = info.param.sender + "_" + info.param.run->device;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
