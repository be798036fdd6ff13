// The WEF unit against simulated boards over a pseudo-terminal: the scan
// requests byte for byte, what a scan answer lists and makes current, which
// fixed board a scanned board reuses, the bound of the found list, the
// address query, and every fault of a scan ending in its code with the list
// and the boards' information bytes unchanged. Boxes are scripted.
#include "WEFBoardFixture.h"

#include "devices/ErrorTexts.h"
#include "devices/TextBytes.h"
#include "devices/VOT13.h"
#include "devices/WEF1.h"
#include "support/ScriptedDialogs.h"

#include <set>

using sim::TildeSim;
using Fault = TildeSim::Fault;

namespace {

constexpr std::uint8_t AICode = 0x34;
constexpr std::uint8_t IOCode = 0x35;
constexpr std::uint8_t BATCode = 0x46;

// The places of the fixed boards.
enum Place { CPUA = 0, AI, DI, DO, BAT, VOT, IO };

} // namespace

// Every test gets a DVVOT13 collector and a DVWEF1 unit that borrows it. The unit's port is the
// fixture's pseudo-terminal handle at address 1. vot is declared before unit, so it is built first
// and destroyed last, and the unit never outlives the collector it was given.
class WEF1 : public WEFBoardFixture {
protected:
    void SetUp() override {
        WEFBoardFixture::SetUp();
        // The collector's address is set here so that a later check can prove a scan of a second
        // AI board elsewhere leaves it at 1.
        vot.SetAddress(1);
        ASSERT_TRUE(unit.SetPort(handle, 1));
        // The line is cleared after SetPort, so lastRequest and logged in each test see only that
        // test's own exchanges.
        clearLine();
    }

    // A board of `code` at `address` (VER 0x20, CID1 0x90, status bytes
    // 00 00 01 00 00 00 unless changed).
    void addBoard(std::uint8_t address, std::uint8_t code, std::uint8_t ver = 0x20,
                  std::uint8_t cid1 = 0x90) {
        // The six info bytes set here are the ones infoOf reads back from the fixed board after a
        // scan that lands on it.
        Board b;
        b.address = address;
        b.code = code;
        b.ver = ver;
        b.cid1 = cid1;
        b.info = {0, 0, 1, 0, 0, 0};
        boards->add(b);
    }

    // Every scan passes 50 and CID1 0x90. ScanRequestsByTheUnitsVer shows that, at VER 0, the CID1
    // passed here does not change the request.
    bool scan(int address, bool force = false) { return unit.ScanBoard(address, 50, 0x90, force); }

    WEF_CPUABoard* fixed(int place) const { return unit.GetFixedBoard(place); }
    // Only the first GetBoardCount entries of the list are copied, so slots past the count are
    // never compared.
    std::vector<WEF_CPUABoard*> listed() const {
        const auto& list = unit.GetBoardList();
        return {list.begin(), list.begin() + unit.GetBoardCount()};
    }
    std::array<std::uint8_t, 6> infoOf(WEF_CPUABoard* b) { return b->BoardInfo().bytes; }

    // The list, the current board and every listed board's status bytes.
    std::string listState() {
        std::string s;
        for (WEF_CPUABoard* b : listed()) {
            s += std::to_string(reinterpret_cast<std::uintptr_t>(b)) + ":" + std::to_string(b->GetAddress());
            for (auto v : infoOf(b))
                s += "," + std::to_string(v);
            s += ";";
        }
        const auto current = unit.GetCurrentBoard();
        s += "current " + std::to_string(reinterpret_cast<std::uintptr_t>(current));
        for (auto v : infoOf(current))
            s += "," + std::to_string(v);
        return s;
    }

    // Records each message box the unit raises, so a test can check their number, caption, button
    // type and text.
    zebtest::ScriptedDialogs dialogs;
    DVVOT13 vot;
    DVWEF1 unit{&vot};
};

// The unit starts with seven fixed places, 0 to 6, and place 7 yields null. Place 5 holds the
// borrowed collector. Every other place starts at address -1, and nothing is listed yet.
TEST_F(WEF1, StartsWithItsFixedBoardsAndTheBatteryBoardCurrent) {
    EXPECT_EQ(unit.GetTypeName(), "DVEquipment");
    EXPECT_EQ(unit.GetVer(), 0x20);
    EXPECT_EQ(unit.GetCid1(), 0x90);
    // Place 5's name is AI板 because the board there is the DVVOT13 collector passed in, not a
    // board the unit made.
    const char* names[] = {"CPUA板", "AI板", "DI板", "DO板", "BAT板", "AI板", "IO板"};
    for (int p = 0; p < DVWEF1::FixedBoardCount; ++p) {
        ASSERT_NE(fixed(p), nullptr);
        EXPECT_EQ(fixed(p)->GetTypeName(), names[p]) << "place " << p;
        // The collector is skipped because SetUp gave it address 1.
        if (p != VOT) {
            EXPECT_EQ(fixed(p)->GetAddress(), -1) << "place " << p;
        }
    }
    EXPECT_EQ(fixed(VOT), &vot);
    EXPECT_EQ(fixed(7), nullptr);
    EXPECT_EQ(unit.GetCurrentBoard(), fixed(BAT));
    EXPECT_EQ(unit.GetBoardCount(), 0);
}

// At VER 0x20 the request uses the unit's CID1 0x90. At VER 0 the request bytes are the same
// whether 0x90 or 0x46 is passed, and the unit's CID1 becomes 0x41. This matches WEFCid1For giving
// 0x41 for VER 0 at any kind.
TEST_F(WEF1, ScanRequestsByTheUnitsVer) {
    addBoard(3, AICode);
    ASSERT_TRUE(unit.ScanBoard(3, 50, 0x90, false));
    EXPECT_EQ(lastRequest(), "~200390E30000FD9A\r");
    EXPECT_EQ(unit.GetCid1(), 0x90);

    for (std::uint8_t cid1 : {0x90, 0x46}) {
        // VER and CID1 are set again on each pass, so the second pass does not start from the 0x41
        // the first one left.
        unit.SetVer(0);
        unit.SetCid1(cid1);
        clearLine();
        ASSERT_TRUE(unit.ScanBoard(3, 50, cid1, false)) << unit.GetErrorText();
        EXPECT_EQ(lastRequest(), "~000341720000FDAF\r") << "whatever CID1 is passed";
        EXPECT_EQ(unit.GetCid1(), 0x41);
    }
}

// A scan answered with code 0x34 sets scanned kind 1 and makes the fixed AI board current. It
// copies the address, port and info bytes into that board and lists it once. An unforced rescan of
// a listed board adds nothing; a forced one appends the same pointer a second time.
TEST_F(WEF1, ScanAnswers) {
    addBoard(3, AICode);
    ASSERT_TRUE(scan(3)) << unit.GetErrorText();
    EXPECT_EQ(logged('R').back(), "~20039000200E34000001000000FAF3\r");
    EXPECT_EQ(unit.GetScannedKind(), 1);
    EXPECT_EQ(unit.GetCurrentBoard(), fixed(AI));
    EXPECT_EQ(fixed(AI)->GetAddress(), 3);
    EXPECT_EQ(fixed(AI)->GetPort(), handle);
    EXPECT_EQ(infoOf(fixed(AI)), (std::array<std::uint8_t, 6>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(unit.GetBoardCount(), 1);
    ASSERT_TRUE(scan(3));
    EXPECT_EQ(unit.GetBoardCount(), 1) << "an unforced scan keeps the listed board";
    ASSERT_TRUE(scan(3, true));
    EXPECT_EQ(unit.GetBoardCount(), 2) << "a forced scan lists it again";
    EXPECT_EQ(listed(), (std::vector<WEF_CPUABoard*>{fixed(AI), fixed(AI)}));

    // Another board answers: the unit and the board take its address.
    unit.ResetBoards();
    // After the reset a board at 7 answers the request sent to 3. Both the unit and the current
    // board then take 7, not the address asked for.
    addBoard(7, AICode);
    boards->answerInsteadBy(7);
    ASSERT_TRUE(scan(3)) << unit.GetErrorText();
    EXPECT_EQ(logged('R').back(), "~20079000200E34000001000000FAEF\r");
    EXPECT_EQ(unit.GetAddress(), 7);
    EXPECT_EQ(unit.GetCurrentBoard()->GetAddress(), 7);
    // A scan that succeeds raises no box.
    EXPECT_EQ(dialogs.count(), 0u);
}

// Each fault runs twice, unforced then forced. The state to compare is taken after one good scan,
// and every run repeats that good scan before the fault is injected. So whatever the fault and the
// force, the list, the current board and all info bytes must come out as they were.
TEST_F(WEF1, AScanThatFailsSaysWhyAndListsNothing) {
    addBoard(3, AICode);
    ASSERT_TRUE(scan(3));
    const std::string before = listState();
    const struct {
        const char* name;
        std::function<void()> inject;
        int error;
        int scannedKind; // after the scan
        bool box;
    } cases[] = {
        {"board code 0x31", [&] { boards->edit(3, [](Board& b) { b.code = 0x31; }); }, err::NotSupported, 5,
         false},
        {"unknown board code", [&] { boards->edit(3, [](Board& b) { b.code = 0x99; }); }, err::DataFormat, 1,
         false},
        {"bad checksum", [&] { sim->misbehave(Fault::BadChecksum); }, err::BadChecksum, 1, true},
        {"silence", [&] { sim->misbehave(Fault::Silence); }, err::NoAnswer, 1, false},
        {"echo", [&] { sim->misbehave(Fault::Echo); }, err::ModemEcho, 1, true},
        {"no CR", [&] { sim->misbehave(Fault::NoCr); }, err::NoEnd, 1, true},
        {"two stray bytes", [&] { sim->misbehave(Fault::TwoStrayBytes); }, err::BadHeader, 1, true},
        {"LENID beyond the INFO", [&] { sim->misbehave(Fault::LongLenid); }, err::BadChecksum, 1, true},
        {"refusal without INFO", [&] { boards->refuse(0xE3, 4); }, 4, 1, true},
        {"INFO of 6 bytes", [&] { boards->cutInfo(0xE3, 6); }, err::LengthOutOfRange, 1, false},
        {"another address's refusal",
         [&] {
             boards->answerInsteadBy(7);
             boards->refuse(0xE3, 5);
         },
         5, 1, true},
        {"another address's INFO of 2 bytes",
         [&] {
             boards->answerInsteadBy(7);
             boards->cutInfo(0xE3, 2);
         },
         err::LengthOutOfRange, 1, false},
    };
    // Gives address 7 a board of its own, so the cases that redirect the answer to 7 have a board
    // to answer for it.
    addBoard(7, IOCode);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool force : {false, true}) {
            boards->edit(3, [](Board& b) { b.code = AICode; });
            ASSERT_TRUE(scan(3)); // scanned kind 1 again
            dialogs.clear();
            clearLine();
            // The error is zeroed, so GetError afterwards holds only what the faulty scan set.
            unit.SetError(0);
            c.inject();
            EXPECT_FALSE(scan(3, force));
            EXPECT_EQ(unit.GetError(), c.error);
            EXPECT_EQ(unit.GetScannedKind(), c.scannedKind);
            EXPECT_EQ(listState(), before);
            if (c.box) {
                ASSERT_EQ(dialogs.boxes().size(), 1u);
                EXPECT_EQ(dialogs.last().caption, "接收信息");
                EXPECT_EQ(dialogs.last().type & ui::MB_BUTTONS, ui::MB_OK);
                // The box text is the last received frame passed through PrintableBytes, the same
                // escaping shown in TheReceivedCharactersShowAsPlainSafeText.
                EXPECT_EQ(dialogs.last().text, PrintableBytes(logged('R').back()));
            } else {
                EXPECT_EQ(dialogs.count(), 0u);
            }
            // Faults and the redirect are put back after every run, so the next run's good scan at
            // 3 is answered by board 3 again.
            sim->clearFaults();
            boards->answerInsteadBy(0, 0);
        }
    }
}

// PrintableBytes keeps printable ASCII and CR as they are, and writes NUL, LF, backslash, 0x7F,
// ESC and high bytes as \xHH. For example, "a\0b\\c\n<b>" becomes a, \x00, b, \x5C, c, \x0A, then
// <b> unchanged. Every result must also be complete UTF-8.
TEST_F(WEF1, TheReceivedCharactersShowAsPlainSafeText) {
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"~2003900\r", "~2003900\r"},
        {std::string("\xD7\xB4\xCC\xAC", 4), "\\xD7\\xB4\\xCC\\xAC"}, // 状态 in GB18030
        {std::string("a\0b\\c\n<b>", 9), "a\\x00b\\x5Cc\\x0A<b>"},
        {"\x7F\x1B", "\\x7F\\x1B"},
    };
    for (const auto& c : cases) {
        const std::string shown = PrintableBytes(c.bytes);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(IsWholeUtf8(shown));
    }
    // A scan answer with bytes of any kind reaches the box that way.
    sim->on(0xE3, [](const TildeSim::Request&) {
        // The length 8 is given explicitly so the embedded NUL and the bytes after it reach the
        // line.
        return TildeSim::Reply::Raw(std::string("~20\xD7\xB4\0X\r", 8));
    });
    EXPECT_FALSE(scan(1));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.last().text, "~20\\xD7\\xB4\\x00X\r");
}

// Codes 0x30, 0x01, 0x38 and 0x03 are scanned at addresses 10 to 13, so CPUA takes 10, AI 11, DI
// 12 and DO 13. 0x01 and 0x34 both land on AI, and 0x38 and 0x02 both on DI.
TEST_F(WEF1, ScannedBoardsReuseOnlyTheirOwnFixedBoards) {
    // CPUA, AI, DI and DO land on their fixed boards.
    const struct {
        std::uint8_t code;
        int place;
    } reuse[] = {{0x30, CPUA}, {0x01, AI}, {0x38, DI}, {0x03, DO}};
    int address = 10;
    for (const auto& c : reuse) {
        addBoard(static_cast<std::uint8_t>(address), c.code);
        ASSERT_TRUE(scan(address)) << unit.GetErrorText();
        EXPECT_EQ(unit.GetCurrentBoard(), fixed(c.place)) << "code " << int(c.code);
        EXPECT_EQ(fixed(c.place)->GetAddress(), address);
        ++address;
    }

    // A second CPUA board has no class to be made from.
    addBoard(40, 0x30);
    // The fixed CPUA board already holds address 10, and CreateBoard makes no kind 0. So the scan
    // fails with NotSupported, scanned kind 0, and the count stays at 4.
    EXPECT_FALSE(scan(40));
    EXPECT_EQ(unit.GetError(), err::NotSupported);
    EXPECT_EQ(unit.GetScannedKind(), 0);
    EXPECT_EQ(fixed(CPUA)->GetAddress(), 10);
    EXPECT_EQ(unit.GetBoardCount(), 4);

    // Every IO board is one of its own; the fixed IO board is never taken.
    addBoard(4, IOCode);
    addBoard(6, IOCode);
    ASSERT_TRUE(scan(4));
    WEF_CPUABoard* io4 = unit.GetCurrentBoard();
    ASSERT_TRUE(scan(6));
    WEF_CPUABoard* io6 = unit.GetCurrentBoard();
    EXPECT_NE(io4, io6);
    EXPECT_NE(io4, fixed(IO));
    EXPECT_NE(io6, fixed(IO));
    EXPECT_NE(dynamic_cast<WEF_IOBoard*>(io4), nullptr);
    EXPECT_EQ(io4->GetAddress(), 4);
    EXPECT_EQ(io6->GetAddress(), 6);
    EXPECT_EQ(fixed(IO)->GetAddress(), -1);

    // A second AI board is an AI board of its own, spoken to with the AI
    // commands; the SIJ-1 object keeps its address.
    addBoard(20, AICode);
    ASSERT_TRUE(scan(20));
    WEF_CPUABoard* second = unit.GetCurrentBoard();
    EXPECT_NE(second, fixed(AI));
    EXPECT_NE(second, &vot);
    EXPECT_EQ(dynamic_cast<DVVOT13*>(second), nullptr);
    EXPECT_EQ(second->GetKind(), 1);
    EXPECT_EQ(vot.GetAddress(), 1);
    // The new board is given the unit's VER and the kind 1 CID1 before it is addressed directly.
    // Its channel read must go out as CID2 0xE5 with INFO {1}.
    second->ApplyCid1Rule(unit.GetVer(), 1);
    clearLine();
    ASSERT_TRUE(second->ReadChannelParams(0)) << second->GetErrorText();
    EXPECT_EQ(sim->requests().back().cid2, 0xE5);
    EXPECT_EQ(sim->requests().back().info, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(unit.GetBoardCount(), 7);

    // After a reset the fixed BAT board keeps its address, so a BAT board
    // at a new address is a new one; a DI board takes its fixed board again.
    addBoard(30, BATCode);
    // The fixed BAT board starts at -1, so the first BAT scan at 30 takes it. The reset returns
    // CPUA, AI, DI and DO to -1 but leaves BAT at 30. A BAT answer from 31 therefore gets a new
    // WEF_BATBoard.
    ASSERT_TRUE(scan(30));
    EXPECT_EQ(unit.GetCurrentBoard(), fixed(BAT));
    ASSERT_TRUE(unit.ResetBoards());
    EXPECT_EQ(unit.GetBoardCount(), 0);
    for (int p : {CPUA, AI, DI, DO})
        EXPECT_EQ(fixed(p)->GetAddress(), -1);
    addBoard(31, BATCode);
    ASSERT_TRUE(scan(31));
    EXPECT_NE(unit.GetCurrentBoard(), fixed(BAT));
    EXPECT_NE(dynamic_cast<WEF_BATBoard*>(unit.GetCurrentBoard()), nullptr);
    EXPECT_EQ(fixed(BAT)->GetAddress(), 30);
    addBoard(32, 0x02);
    ASSERT_TRUE(scan(32));
    EXPECT_EQ(unit.GetCurrentBoard(), fixed(DI));
    // The boards made before the reset live on.
    EXPECT_EQ(io4->GetAddress(), 4);
}

// An unforced scan of an address already listed makes that board current again and refreshes only
// its info bytes. The count stays 2, and the IO board keeps the bytes from its own scan.
TEST_F(WEF1, AnUnforcedScanMakesTheListedBoardCurrent) {
    addBoard(3, AICode);
    addBoard(4, IOCode);
    ASSERT_TRUE(scan(3));
    ASSERT_TRUE(scan(4));
    WEF_CPUABoard* io = unit.GetCurrentBoard();
    boards->edit(3, [](Board& b) { b.info = {9, 8, 7, 6, 5, 4}; });
    ASSERT_TRUE(scan(3));
    EXPECT_EQ(unit.GetBoardCount(), 2);
    EXPECT_EQ(unit.GetCurrentBoard(), fixed(AI));
    EXPECT_EQ(infoOf(fixed(AI)), (std::array<std::uint8_t, 6>{9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(infoOf(io), (std::array<std::uint8_t, 6>{0, 0, 1, 0, 0, 0}));
}

// Forced scans of addresses 0 to 39 all get answers from board 9. The first thirty are listed and
// the last ten fail with LengthOutOfRange. IO answers make a new board each time, so thirty
// distinct pointers are listed. AI answers keep landing on the fixed AI board, now at 9, so only
// one distinct pointer appears.
TEST_F(WEF1, TheFoundListStopsAtThirty) {
    // One board answers every address; each forced scan would list it.
    for (std::uint8_t code : {IOCode, AICode}) {
        SCOPED_TRACE("code " + std::to_string(code));
        unit.ResetBoards();
        addBoard(9, code);
        boards->answerInsteadBy(9, -1);
        int refused = 0;
        for (int a = 0; a < 40; ++a) {
            if (scan(a, true)) continue;
            ++refused;
            EXPECT_EQ(unit.GetError(), err::LengthOutOfRange);
        }
        EXPECT_EQ(refused, 10);
        EXPECT_EQ(unit.GetBoardCount(), DVWEF1::MaxBoards);
        const auto boardsListed = listed();
        const std::set<WEF_CPUABoard*> distinct(boardsListed.begin(), boardsListed.end());
        EXPECT_EQ(distinct.size(), code == IOCode ? 30u : 1u) << "a full list makes no board";
        for (WEF_CPUABoard* b : boardsListed)
            EXPECT_EQ(b->GetAddress(), 9);
        boards->answerInsteadBy(0, 0);
    }
}

// Valid indices run from 0 to GetBoardCount() - 1. Both -1 and the count itself are refused and
// the current board stays the same; index 0 is the first board scanned, the fixed AI board.
TEST_F(WEF1, SelectBoardTakesOnlyListedBoards) {
    addBoard(3, AICode);
    addBoard(4, IOCode);
    ASSERT_TRUE(scan(3));
    ASSERT_TRUE(scan(4));
    WEF_CPUABoard* current = unit.GetCurrentBoard();
    EXPECT_FALSE(unit.SelectBoard(-1));
    EXPECT_FALSE(unit.SelectBoard(unit.GetBoardCount()));
    EXPECT_EQ(unit.GetCurrentBoard(), current);
    EXPECT_TRUE(unit.SelectBoard(0));
    EXPECT_EQ(unit.GetCurrentBoard(), fixed(AI));
}

// FindBoard goes by the unit's address: after the scan at 3 it succeeds, and once the address is 4
// it fails. CreateBoard makes only kinds 1, 2, 3, 4 and 6, each at address -1; it gives null for
// -1, 0 (CPUA), 5 and anything above 6.
TEST_F(WEF1, FindAndCreateBoards) {
    addBoard(3, BATCode);
    ASSERT_TRUE(scan(3));
    EXPECT_TRUE(unit.FindBoard());
    unit.SetAddress(4);
    EXPECT_FALSE(unit.FindBoard());
    for (int kind : {-1, 0, 5, 7, 8})
        EXPECT_EQ(unit.CreateBoard(kind), nullptr) << kind;
    for (int kind : {1, 2, 3, 4, 6}) {
        WEF_CPUABoard* b = unit.CreateBoard(kind);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetKind(), kind);
        EXPECT_EQ(b->GetAddress(), -1);
    }
}

// The BAT board answers with VER 1 on a unit of VER 1, and the unit's CID1 becomes 0x46.
TEST_F(WEF1, BatteryBoardsOnAUnitOfVerOneTakeCid1x46) {
    unit.SetVer(1);
    addBoard(3, BATCode, 1);
    ASSERT_TRUE(scan(3));
    EXPECT_EQ(unit.GetCid1(), 0x46);
}

// The probe goes out as CID2 0x50 and returns whichever address answers. VER and CID1 are taken
// from the answer: VER 0 gives 0x41 and VER 0x20 gives 0x90. The unit's own address of 1 stays
// unchanged.
TEST_F(WEF1, GetDeviceAddressTakesWhateverAddressAnswers) {
    addBoard(9, 0x30, 0x00, 0x41);
    boards->answerInsteadBy(9, -1);
    EXPECT_EQ(unit.GetDeviceAddress(), 9);
    EXPECT_EQ(logged('R').back(), "~000941000000FDB2\r");
    EXPECT_EQ(sim->requests().back().cid2, 0x50);
    EXPECT_EQ(unit.GetVer(), 0);
    EXPECT_EQ(unit.GetCid1(), 0x41);
    EXPECT_EQ(unit.GetAddress(), 1) << "the unit's own address stays";

    boards->edit(9, [](Board& b) { b.ver = 0x20; });
    EXPECT_EQ(unit.GetDeviceAddress(), 9);
    EXPECT_EQ(unit.GetVer(), 0x20);
    EXPECT_EQ(unit.GetCid1(), 0x90);

    // Another address's refusal still names it; the unit's own refusal and
    // silence fail.
    boards->refuse(0x50, 4);
    EXPECT_EQ(unit.GetDeviceAddress(), 9);
    addBoard(1, 0x30, 0x00, 0x41);
    boards->answerInsteadBy(1, -1);
    boards->refuse(0x50, 4);
    EXPECT_EQ(unit.GetDeviceAddress(), -1);
    EXPECT_EQ(unit.GetError(), 4);
    sim->misbehave(Fault::BadChecksum);
    EXPECT_EQ(unit.GetDeviceAddress(), -1);
    EXPECT_EQ(unit.GetError(), err::BadChecksum);
    sim->misbehave(Fault::Silence);
    EXPECT_EQ(unit.GetDeviceAddress(), -1);
    EXPECT_EQ(unit.GetError(), err::NoAnswer);
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(WEF1, TheProbeTakesAnAnswerAlreadyWaiting) {
    // Kept as the unit is probed: nothing is purged before the probe, so a
    // late answer of another board is this probe's.
    addBoard(7, IOCode);
    // The frame sent ahead is board 7's IO answer. The loop polls the unit's side of the line for
    // up to five seconds, until all 32 bytes wait in the input queue, so the scan cannot run
    // before they arrive.
    sim->sendRaw(TildeSim::Frame(0x20, 7, 0x90, 0, "35000000000000"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    win::COMSTAT stat{};
    while (std::chrono::steady_clock::now() < end) {
        win::DWORD errors = 0;
        if (CommClearCommError(handle, &errors, &stat) && stat.cbInQue >= 32) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(stat.cbInQue, 32u);
    // The scan at 40 takes the waiting frame as its answer, so the unit takes address 7 and kind 6
    // from it.
    ASSERT_TRUE(scan(40)) << unit.GetErrorText();
    EXPECT_EQ(unit.GetAddress(), 7);
    EXPECT_EQ(unit.GetScannedKind(), 6);
}

TEST(WEF1Ownership, TheUnitOutlivesTheCollectorItBorrowsAndFreesTheRest) {
    // Shut-down deletes the collector first; the unit never touches place 5
    // (the sanitizer build reports a use after free or a second delete).
    auto* collector = new DVVOT13;
    auto* unit = new DVWEF1(collector);
    EXPECT_EQ(unit->GetFixedBoard(DVWEF1::VOTPlace), collector);
    ASSERT_NE(unit->CreateBoard(6), nullptr);
    // The collector is also made current, so the unit is deleted while its current board points at
    // freed memory.
    unit->SetCurrentBoard(collector);
    delete collector;
    delete unit;
}
