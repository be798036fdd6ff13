// The ZRU-1 device class against the simulated GUX unit over a real
// pseudo-terminal opened through OpenCommPort: frames byte for byte, the
// answer checks, file transfers into a temporary folder, the sampling pass
// and the address search. Waits are shortened to 1 ms per step and counted.
#include "comm/CommPort.h"
#include "comm/Commovl.h"
#include "comm/LineLedger.h"
#include "devices/Config_ZRU.h"
#include "devices/ErrorTexts.h"
#include "devices/ZRU1.h"
#include "platform/ui_hooks.h"
#include "sim/GuxSim.h"
#include "support/FastSleep.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Bytes = GuxSim::Bytes;
using Fault = GuxSim::Fault;

namespace {

// The address given both to the simulator and to SetPort. It goes out as the two bytes 05 00 right
// after the length field.
constexpr std::uint16_t UnitAddress = 5;

// Formats bytes as upper-case hex pairs separated by one blank, the form in which the expected
// frames are written. The trailing blank is dropped, and no bytes give "".
std::string Hex(const Bytes& b) {
    std::string s;
    // Holds two digits, a blank and the terminator that snprintf writes.
    char t[4];
    for (auto c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    if (!s.empty()) s.pop_back();
    return s;
}
std::string Hex(const std::uint8_t* p, std::size_t n) {
    return Hex(Bytes(p, p + n));
}

// Deterministic contents, with the seed telling files apart. The i >> 8 term adds one for every
// 256 bytes: with seed 1, i = 0 gives 13 and i = 256 gives 14, so a block sent out of place would
// not match.
Bytes Pattern(std::size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return b;
}

Bytes ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a pseudo-terminal pair, the simulator on its device end, the device class on the
// port opened by name, and a record of every logged exchange.
class Zru1 : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator is started before the port is opened, so even the first request has a
        // listener.
        sim = std::make_unique<GuxSim>(pty.deviceFd(), UnitAddress);
        sim->start();
        // Records every exchange the communication code reports, with its direction: 'W' for
        // written and 'R' for read in the tests below. The mutex is there because the sampling
        // test reports from a worker thread while logged() may read.
        ui::hooks().commViewLog = [this](std::uint32_t n, const std::uint8_t* b, char d) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back({d, Bytes(b, b + n)});
        };
        handle = OpenCommPort(pty.comName(), "9600,N,8,1", 0);
        ASSERT_NE(handle, win::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(dev.SetPort(handle, UnitAddress));
    }
    // The handle is closed only if the test has not closed it already. The hook is cleared before
    // the fixture goes away, so no later report reaches this log, and the global configuration
    // that the sampling tests load is emptied for the next test.
    void TearDown() override {
        if (handle != win::INVALID_HANDLE_VALUE) CommCloseHandle(handle);
        sim->stop();
        ui::hooks().commViewLog = nullptr;
        ZRUConfig.Clear();
    }

    // Copies under the lock, so the caller gets a snapshot that later exchanges cannot change.
    std::vector<Bytes> logged(char direction) {
        std::lock_guard<std::mutex> lock(logMutex);
        std::vector<Bytes> out;
        for (const auto& [d, b] : log)
            if (d == direction) out.push_back(b);
        return out;
    }
    // Files in the temporary folder other than the ones named.
    std::vector<std::string> strayFiles(std::initializer_list<std::string> known) {
        std::vector<std::string> out;
        // Used after fetches to show that only the target is left, with no partial or temporary
        // file beside it.
        for (const auto& e : fs::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
        }
        return out;
    }

    // 10 ms per 100 ms step: silence costs 0.3 to 0.5 s, and a loaded machine
    // still answers well within 30 steps.
    zebtest::FastSleep fast{10};
    zebtest::PtyPair pty;
    zebtest::TempDir dir;
    std::unique_ptr<GuxSim> sim;
    DVZRU1 dev;
    // Starts invalid so that TearDown can tell whether there is still a port to close.
    win::HANDLE handle = win::INVALID_HANDLE_VALUE;
    std::mutex logMutex;
    std::vector<std::pair<char, Bytes>> log;
};

} // namespace

// Every frame reads 7E, a length, two address bytes low first, the command, its payload and two
// checksum bytes. The length counts every byte after itself, checksum included, so the 8-byte
// reset frame carries LEN 5 and the 20-byte name frames LEN 0x11 = 17.
TEST(ZruFrame, BuildersByteForByte) {
    std::uint8_t buf[DVZRU1::FrameBufferBytes] = {};
    struct Case {
        const char* what;
        std::function<std::size_t(std::uint8_t*)> build;
        std::string wire;
    };
    // NameFieldPadded fills the 12-byte field with blanks (0x20), and NameFieldZero fills it with
    // zeros. A 14-character name is cut to its first 12 bytes.
    std::uint8_t padded[12], zeroed[12];
    ZRUFrame::NameFieldPadded("Config.TXT", padded);
    ZRUFrame::NameFieldZero("ABC.TXT", zeroed);
    std::uint8_t longName[12];
    ZRUFrame::NameFieldZero("ABCDEFGHIJKLMN", longName);
    // In the reset frame the six bytes before the checksum sum to 0xAA, and the checksum field
    // holds 56 FF: read low byte first, 0xFF56 + 0xAA = 0x10000. BuildShortAddr puts the unit
    // address (1) in the low address byte and the unit number (3) in the high one.
    const Case cases[] = {
        {"reset to address 5", [](std::uint8_t* b) { return ZRUFrame::BuildShort(b, 0x22, 5); },
         "7E 05 00 05 00 22 56 FF"},
        {"sampling request, unit number 3 on unit address 1",
         [](std::uint8_t* b) { return ZRUFrame::BuildShortAddr(b, 0x01, 1, 3); }, "7E 05 00 01 03 01 78 FF"},
        {"block request with toggle 1",
         [](std::uint8_t* b) { return ZRUFrame::BuildWithByte(b, 0x34, 5, 1); },
         "7E 06 00 05 00 34 01 42 FF"},
        {"fetch name padded with blanks",
         [&](std::uint8_t* b) { return ZRUFrame::BuildWithName(b, 0x32, 1, padded); },
         "7E 11 00 01 00 32 43 6F 6E 66 69 67 2E 54 58 54 20 20 7A FB"},
        {"delete name with a zero",
         [&](std::uint8_t* b) { return ZRUFrame::BuildWithName(b, 0x72, 1, zeroed); },
         "7E 11 00 01 00 72 41 42 43 2E 54 58 54 00 00 00 00 00 0A FD"},
        {"a long name keeps its first 12 bytes",
         [&](std::uint8_t* b) { return ZRUFrame::BuildWithName(b, 0x31, 1, longName); },
         "7E 11 00 01 00 31 41 42 43 44 45 46 47 48 49 4A 4B 4C F1 FB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t n = c.build(buf);
        EXPECT_EQ(Hex(buf, n), c.wire);
        // The checksum is located through the length field and compared with a fresh calculation,
        // so a wrong LEN moves ChecksumPtr and fails here as well.
        EXPECT_EQ(ZRUFrame::Get16(buf + ZRUFrame::ChecksumPtr(buf)), ZRUFrame::CalcChecksum(buf));
    }
}

// Exactly one request goes out, and both directions are logged: the written bytes equal the frame,
// and the read bytes equal the simulator's first answer.
TEST_F(Zru1, ResetGoesOutByteForByteAndIsLogged) {
    ASSERT_TRUE(dev.Reset()) << dev.GetErrorText();
    auto req = sim->requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(Hex(req[0].bytes), "7E 05 00 05 00 22 56 FF");
    auto w = logged('W');
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(Hex(w[0]), "7E 05 00 05 00 22 56 FF");
    auto r = logged('R');
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], sim->answers().at(0));
}

// One request per call, reaching the unit in call order: 0x22 for Reset, 0x23 for Connect, 0x71
// for ClearFiles.
TEST_F(Zru1, SimpleCommandsSucceed) {
    EXPECT_TRUE(dev.Reset()) << dev.GetErrorText();
    EXPECT_TRUE(dev.Connect()) << dev.GetErrorText();
    sim->putFile("A.TXT", {1, 2, 3});
    EXPECT_TRUE(dev.ClearFiles()) << dev.GetErrorText();
    EXPECT_TRUE(sim->fileNames().empty());
    std::vector<std::uint8_t> cmds;
    for (const auto& r : sim->requests())
        cmds.push_back(r.cmd());
    EXPECT_EQ(cmds, (std::vector<std::uint8_t>{0x22, 0x23, 0x71}));
}

TEST_F(Zru1, InformationWhateverTheVersion) {
    // 2048 is a multiple of 256: its low byte, the first DATA byte, is 0.
    for (std::uint32_t version : {2500u, 2048u, 0u}) {
        SCOPED_TRACE(version);
        sim->setInfo(version, 123456, 90061, 0xBEEF);
        // v starts at 1, so reading version 0 shows that the field was written and not just left
        // alone.
        std::uint32_t v = 1, f = 0, s = 0;
        std::uint16_t id = 0;
        ASSERT_TRUE(dev.ReadInfo(v, f, s, id)) << dev.GetErrorText();
        EXPECT_EQ(v, version);
        EXPECT_EQ(f, 123456u);
        EXPECT_EQ(s, 90061u);
        EXPECT_EQ(id, 0xBEEF);
    }
    // Still checked by address and command.
    sim->inject(Fault::WrongAddress, 0x06);
    std::uint32_t v, f, s;
    std::uint16_t id;
    EXPECT_FALSE(dev.ReadInfo(v, f, s, id));
    EXPECT_EQ(dev.GetError(), err::BadAddress);
}

// Each fault is injected once, on the next answer to command 0x22. fast.reset() keeps the wait
// count per case.
TEST_F(Zru1, AnswerChecks) {
    struct Case {
        const char* what;
        Fault fault;
        int error;
    };
    const Case cases[] = {
        {"result byte 0", Fault::Refuse, err::ZruRefused},
        {"another command", Fault::WrongCommand, err::BadReplyCommand},
        {"another address", Fault::WrongAddress, err::BadAddress},
        {"bad checksum", Fault::BadChecksum, err::BadChecksum},
        {"silence", Fault::Silence, err::NoAnswer},
        {"a cut frame", Fault::CutFrame, err::NoEnd},
        {"a stray byte before a fixed-size answer", Fault::JunkByte, err::BadHeader},
        {"a length field beyond what arrived", Fault::LongLen, err::NoEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim->inject(c.fault, 0x22);
        fast.reset();
        EXPECT_FALSE(dev.Reset());
        EXPECT_EQ(dev.GetError(), c.error);
        // The text must be the table entry for the same error code.
        EXPECT_EQ(dev.GetErrorText(), ErrorTexts[c.error]);
        if (c.fault == Fault::Silence) {
            EXPECT_EQ(fast.delayCalls(), 50u); // 50 idle steps of 100 ms
        }
        // A following exchange must succeed, showing that no fault leaves bytes or state that
        // spoil the next answer.
        EXPECT_TRUE(dev.Connect()) << "the next exchange is clean";
    }
}

// With the port closed, the write fails. The error is set at once and no receive wait is spent,
// and the same holds for the raw ListFiles, which returns null.
TEST_F(Zru1, FailedWriteIsReportedAtOnce) {
    ASSERT_TRUE(CommCloseHandle(handle));
    handle = win::INVALID_HANDLE_VALUE;
    fast.reset();
    EXPECT_FALSE(dev.Reset());
    EXPECT_EQ(dev.GetError(), err::SendFailed);
    EXPECT_EQ(fast.delayCalls(), 0u);
    EXPECT_EQ(dev.ListFiles(), nullptr);
    EXPECT_EQ(dev.GetError(), err::SendFailed);
    EXPECT_EQ(fast.delayCalls(), 0u);
}

TEST_F(Zru1, ADetachedUnitTakesNoAnswerAndWaitsOutNoSteps) {
    // As after the reset item: the answer is on the line, the device no
    // longer has the port.
    ASSERT_TRUE(dev.SendShortCommand(DVZRU1::CmdContact));
    // Waits until the simulator has the request, so its answer is already under way when the port
    // is detached.
    ASSERT_TRUE(sim->waitForRequests(1, std::chrono::seconds(5)));
    dev.DetachPort();
    fast.reset();
    // Both receive paths return 0 at once without a port. fast.calls() counts waits of every kind,
    // so 0 shows that nothing was waited for.
    EXPECT_EQ(dev.ReceiveFrame(30), 0);
    EXPECT_EQ(dev.ReceiveCount(8, 30), 0);
    EXPECT_EQ(fast.calls(), 0u);
}

// The faults hit answers to 0x70, the list request. The cases run in order on one connection, so
// each also shows that the case before it left the line usable.
TEST_F(Zru1, ReceiveByLengthField) {
    sim->putFile("A.TXT", {1, 2, 3});
    struct Case {
        const char* what;
        Fault fault;
        bool ok;
        int error;
    };
    const Case cases[] = {
        {"a stray byte before 0x7E is dropped", Fault::JunkByte, true, 0},
        {"LEN 8098 is refused", Fault::OversizeLen, false, err::NoEnd},
        {"a frame cut short", Fault::CutFrame, false, err::NoEnd},
        {"no header at all", Fault::Silence, false, err::NoAnswer},
        {"LEN 65535", Fault::LongLen, false, err::NoEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim->inject(c.fault, 0x70);
        fast.reset();
        // Taken before the call, so the waits the ledger records during it can be subtracted
        // below.
        const auto ledgerWaits = CommLedgerCounts().waits;
        ZRUFileList list;
        // JunkByte is the one fault here that still succeeds, because this receive looks for 0x7E
        // and then reads on by the length field. The fixed-size receive in AnswerChecks fails on
        // the same fault with BadHeader.
        EXPECT_EQ(dev.ListFiles(list), c.ok);
        if (c.ok) {
            ASSERT_EQ(list.entries.size(), 1u);
            EXPECT_EQ(list.entries[0].name, "A.TXT");
        } else {
            EXPECT_EQ(dev.GetError(), c.error);
        }
        if (c.fault == Fault::Silence) {
            // 30 idle steps, besides the wait for what the cut frame before
            // still owed.
            EXPECT_EQ(fast.delayCalls() - (CommLedgerCounts().waits - ledgerWaits), 30u);
        }
    }
}

// setListOverride changes the count byte and appends raw entries to the next list answers. Rows
// come only from entries actually sent, while count shows the byte as sent, signed: 9 gives 9 with
// two rows, and -3 gives no rows.
TEST_F(Zru1, FileListRowsAreBoundedByTheAnswer) {
    sim->putFile("ONE.TXT", Bytes(1000, 1));
    sim->putFile("TWO.DAT", Bytes(5, 2));
    struct Case {
        const char* what;
        std::optional<std::int8_t> count;
        std::vector<Bytes> extra;
        int shownCount;
        std::vector<std::string> names;
    };
    // Thirteen name bytes and no terminating zero: the row's name ends with the entry and keeps
    // all thirteen bytes.
    const Bytes thirteen = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'};
    const Case cases[] = {
        {"as listed", std::nullopt, {}, 2, {"ONE.TXT", "TWO.DAT"}},
        {"a count beyond the entries sent", 9, {}, 9, {"ONE.TXT", "TWO.DAT"}},
        {"a negative count", -3, {}, -3, {}},
        {"fewer than the entries sent", 1, {}, 1, {"ONE.TXT"}},
        {"a name field without its zero",
         std::nullopt,
         {thirteen},
         3,
         {"ONE.TXT", "TWO.DAT", "ABCDEFGHIJKLM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim->setListOverride(c.count, c.extra);
        ZRUFileList list;
        ASSERT_TRUE(dev.ListFiles(list)) << dev.GetErrorText();
        EXPECT_EQ(list.count, c.shownCount);
        std::vector<std::string> names;
        for (const auto& e : list.entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
    // Passing nullopt restores the unit's own list for the checks that follow.
    sim->setListOverride(std::nullopt);
    ZRUFileList list;
    ASSERT_TRUE(dev.ListFiles(list));
    // Each length is the one the unit lists for that file: 1000 and 5 bytes.
    EXPECT_EQ(list.entries[0].length, 1000u);
    EXPECT_EQ(list.entries[1].length, 5u);
    // The raw DATA: count byte first.
    const std::uint8_t* data = dev.ListFiles();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 2);
}

// 961 bytes take two blocks, of 960 and 1 bytes. Every block frame is 970 bytes: 960 data bytes,
// toggle, more, two address bytes, command and two checksum bytes make 967 = LEN, plus 7E and the
// two LEN bytes.
TEST_F(Zru1, SendingA961ByteFile) {
    const Bytes content = Pattern(961);
    std::string path = dir.write("DATA.BIN", std::string(content.begin(), content.end()));
    ASSERT_TRUE(dev.SendFile(path, "DATA.BIN")) << dev.GetErrorText();

    auto req = sim->requests();
    // Three requests: the 0x31 open and the two blocks. The 53 characters compared below are 18
    // hex pairs with their blanks, that is, the header and the 12-byte name field.
    ASSERT_EQ(req.size(), 3u);
    // 0x31 with the file part and a zero.
    EXPECT_EQ(Hex(req[0].bytes).substr(0, 53), "7E 11 00 05 00 31 44 41 54 41 2E 42 49 4E 00 00 00 00");
    ASSERT_EQ(req[1].bytes.size(), 970u);
    ASSERT_EQ(req[2].bytes.size(), 970u);
    // Block 1: LEN 967, toggle 0, more 1, 960 bytes.
    EXPECT_EQ(Hex(Bytes(req[1].bytes.begin(), req[1].bytes.begin() + 8)), "7E C7 03 05 00 33 00 01");
    EXPECT_EQ(Bytes(req[1].bytes.begin() + 8, req[1].bytes.begin() + 968),
              Bytes(content.begin(), content.begin() + 960));
    // Block 2: LEN 8, toggle 1, more 0, one byte, the checksum at 9..10, zero filler.
    EXPECT_EQ(Hex(Bytes(req[2].bytes.begin(), req[2].bytes.begin() + 9)),
              Hex(Bytes{0x7E, 0x08, 0x00, 0x05, 0x00, 0x33, 0x01, 0x00, content[960]}));
    EXPECT_EQ(ZRUFrame::Get16(req[2].bytes.data() + 9), ZRUFrame::CalcChecksum(req[2].bytes.data()));
    EXPECT_EQ(Bytes(req[2].bytes.begin() + 11, req[2].bytes.end()), Bytes(970 - 11, 0));
    // The simulator has put the file together from both blocks, byte for byte.
    EXPECT_EQ(sim->file("DATA.BIN"), content);
}

// Each row lists, per block, the LEN and the more byte. LEN is size + 7, so 5 bytes give 12 and
// 960 give 967. The more byte is 1 on every block but the last, and an empty file sends no block
// at all.
TEST_F(Zru1, SendingBlockSizes) {
    struct Case {
        std::size_t size;
        std::vector<std::pair<int, int>> lenMore; // per block: LEN, more
    };
    const Case cases[] = {{0, {}}, {960, {{967, 0}}}, {1920, {{967, 1}, {967, 0}}}, {5, {{12, 0}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Clears the earlier cases' requests, so requestsOf(0x33) holds only this file's blocks.
        sim->clearRequests();
        const Bytes content = Pattern(c.size, 3);
        std::string path =
            dir.write("F" + std::to_string(c.size), std::string(content.begin(), content.end()));
        ASSERT_TRUE(dev.SendFile(path, "F" + std::to_string(c.size))) << dev.GetErrorText();
        auto blocks = sim->requestsOf(0x33);
        ASSERT_EQ(blocks.size(), c.lenMore.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(ZRUFrame::Len(blocks[i].bytes.data()), c.lenMore[i].first);
            EXPECT_EQ(blocks[i].bytes[7], c.lenMore[i].second);
            // The toggle alternates from 0: 0, 1, 0 and so on.
            EXPECT_EQ(blocks[i].bytes[6], i % 2);
        }
        if (c.size > 0) { // the unit stores a file with its last block
            EXPECT_EQ(sim->file("F" + std::to_string(c.size)), content);
        }
    }
}

// refuseBlocks(1) refuses the first block once. It is sent again unchanged, toggle included, and
// the second block follows with toggle 1: three 0x33 requests for two blocks.
TEST_F(Zru1, RefusedBlockIsRepeatedWithTheSameToggle) {
    const Bytes content = Pattern(961);
    std::string path = dir.write("DATA.BIN", std::string(content.begin(), content.end()));
    sim->refuseBlocks(1);
    ASSERT_TRUE(dev.SendFile(path, "DATA.BIN")) << dev.GetErrorText();
    auto blocks = sim->requestsOf(0x33);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].bytes, blocks[1].bytes);
    EXPECT_EQ(blocks[2].bytes[6], 1);
    EXPECT_EQ(sim->file("DATA.BIN"), content);

    // A wrong toggle echo or a bad answer counts like a refusal.
    sim->clearRequests();
    // The two faults land on consecutive block answers. After the second there is no third
    // attempt, so only two 0x33 requests go out.
    sim->inject(Fault::WrongToggle, 0x33);
    sim->inject(Fault::BadChecksum, 0x33);
    ASSERT_FALSE(dev.SendFile(path, "DATA.BIN"));
    EXPECT_EQ(sim->requestsOf(0x33).size(), 2u);

    // Two refusals in a row end the transfer.
    sim->clearRequests();
    sim->refuseBlocks(2);
    EXPECT_FALSE(dev.SendFile(path, "DATA.BIN"));
    // The error reports the refusal, and both attempts carry the same block.
    EXPECT_EQ(dev.GetError(), err::ZruRefused);
    blocks = sim->requestsOf(0x33);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bytes, blocks[1].bytes);
}

// A missing path or a folder fails before any request. A unit that refuses the 0x31 open (result
// 0) stops the send before any 0x33 block.
TEST_F(Zru1, SendFileFailures) {
    fast.reset();
    EXPECT_FALSE(dev.SendFile(dir.file("missing.bin"), "missing.bin"));
    EXPECT_EQ(dev.GetError(), err::PathNotFound);
    EXPECT_FALSE(dev.SendFile(dir.str(), "X")); // a folder is no file
    EXPECT_EQ(dev.GetError(), err::PathNotFound);
    EXPECT_EQ(sim->requestCount(), 0u);
    sim->setResult(0x31, 0);
    EXPECT_FALSE(dev.SendFile(dir.write("X.BIN", "abc"), "X.BIN"));
    EXPECT_EQ(dev.GetError(), err::ZruRefused);
    EXPECT_TRUE(sim->requestsOf(0x33).empty());
}

// What the user may pick to send that is no ordinary file: each is refused
// before anything goes to the unit, with its cause. A named pipe with no
// writer must not be waited on: were it, the send would stay in its open
// until the test gave it a writer.
TEST_F(Zru1, SendingWhatIsNoOrdinaryFileIsRefusedAtOnceWithItsCause) {
    fast.reset();
    const std::string pipe = dir.file("PIPE.BIN");
    // A FIFO with no writer: a plain blocking open of it for reading would wait until a writer
    // appeared.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        files::FileStep step;
        int error;
    };
    // An open failure keeps the errno of that open. The pipe and /dev/null fail the regular-file
    // step instead, with error 0.
    const Case cases[] = {{dir.file("missing.bin"), files::FileStep::Open, ENOENT},
                          {dir.str(), files::FileStep::Open, EISDIR},
                          {pipe, files::FileStep::NotRegular, 0},
                          {"/dev/null", files::FileStep::NotRegular, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The send runs on another thread, so a send stuck in its open shows as a timeout instead
        // of hanging the test.
        auto send = std::async(std::launch::async, [&] { return dev.SendFile(c.path, "X"); });
        if (send.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Opening the write end non-blocking releases a reader waiting in open. send.wait()
            // then returns, and the test can fail instead of hanging.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            send.wait();
            if (writer >= 0) ::close(writer);
            FAIL() << "the send waited for a writer";
        }
        EXPECT_FALSE(send.get());
        // Whatever the cause, the device error is PathNotFound; the step, errno and path are in
        // LastFileFailure.
        EXPECT_EQ(dev.GetError(), err::PathNotFound);
        EXPECT_EQ(dev.LastFileFailure().step, c.step);
        EXPECT_EQ(dev.LastFileFailure().error, c.error);
        EXPECT_EQ(dev.LastFileFailure().path, c.path);
    }
    // None of the four paths sent anything to the unit.
    EXPECT_EQ(sim->requestCount(), 0u);
    // A file that is sent leaves no failure of an earlier one.
    ASSERT_TRUE(dev.SendFile(dir.write("X.BIN", "abc"), "X.BIN")) << dev.GetErrorText();
    EXPECT_FALSE(dev.LastFileFailure().failed());
}

// The 0x32 request names the file, then 2500 bytes come in three 0x34 block requests with toggles
// 0, 1, 0.
TEST_F(Zru1, FetchingAFile) {
    const Bytes content = Pattern(2500, 5);
    sim->putFile("DATA.BIN", content);
    const std::string target = dir.file("DATA.BIN");
    ASSERT_TRUE(dev.ReceiveFile(target)) << dev.GetErrorText();
    EXPECT_EQ(ReadBytes(target), content);
    auto req = sim->requests();
    ASSERT_GE(req.size(), 4u);
    // The name padded with blanks, no zero.
    EXPECT_EQ(std::string(req[0].bytes.begin() + 6, req[0].bytes.begin() + 18), "DATA.BIN    ");
    auto blocks = sim->requestsOf(0x34);
    ASSERT_EQ(blocks.size(), 3u);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].bytes[6], i % 2);
    // Only the target is left in the folder.
    EXPECT_TRUE(strayFiles({"DATA.BIN"}).empty());
}

// Each case puts its faults, in order, on successive 0x34 answers. A failed exchange is asked
// again with the same toggle, so 2000 bytes with one failure give toggles 0, 0, 1, 0. Two failures
// in a row end the fetch. In the last case the good block between them resets that count, so the
// fetch ends only at the fourth request.
TEST_F(Zru1, FetchRetriesAndFailures) {
    const Bytes content = Pattern(2000, 9);
    sim->putFile("LOG.TXT", content);
    const Bytes before = {'o', 'l', 'd'};
    struct Case {
        const char* what;
        std::vector<Fault> faults; // on the 0x34 answers, in order
        bool ok;
        std::vector<int> toggles; // of the 0x34 requests
        int error;
    };
    const Case cases[] = {
        {"a wrong toggle echo asks again", {Fault::WrongToggle}, true, {0, 0, 1, 0}, 0},
        {"a block without its more byte is a failed exchange", {Fault::ShortBlock}, true, {0, 0, 1, 0}, 0},
        {"silence, then the block", {Fault::Silence}, true, {0, 0, 1, 0}, 0},
        {"two failures in a row", {Fault::WrongToggle, Fault::BadChecksum}, false, {0, 0}, err::BadChecksum},
        {"a failure, a good block, two failures",
         {Fault::WrongToggle, Fault::None, Fault::CutFrame, Fault::ShortBlock},
         false,
         {0, 0, 1, 1},
         err::NoEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The target holds "old" before each case, so a failed fetch can be seen to leave it
        // untouched.
        const std::string target = dir.write("LOG.TXT", std::string(before.begin(), before.end()));
        sim->clearRequests();
        for (Fault f : c.faults)
            sim->inject(f, 0x34);
        EXPECT_EQ(dev.ReceiveFile(target), c.ok) << dev.GetErrorText();
        std::vector<int> toggles;
        for (const auto& r : sim->requestsOf(0x34))
            toggles.push_back(r.bytes[6]);
        EXPECT_EQ(toggles, c.toggles);
        // Whole or not at all: a failed fetch leaves the old file as it was.
        EXPECT_EQ(ReadBytes(target), c.ok ? content : before);
        if (!c.ok) {
            EXPECT_EQ(dev.GetError(), c.error);
        }
        EXPECT_TRUE(strayFiles({"LOG.TXT"}).empty());
    }
}

// The three-argument form takes the folder, the local name and the unit's name. A 100-byte file
// and an empty one each take a single 0x34 request.
TEST_F(Zru1, FetchOfASingleOrEmptyBlock) {
    sim->putFile("ONE.TXT", Pattern(100));
    sim->putFile("EMPTY.TXT", {});
    for (const char* name : {"ONE.TXT", "EMPTY.TXT"}) {
        SCOPED_TRACE(name);
        sim->clearRequests();
        ASSERT_TRUE(dev.ReceiveFile(dir.str(), name, name)) << dev.GetErrorText();
        EXPECT_EQ(ReadBytes(dir.file(name)), *sim->file(name));
        EXPECT_EQ(sim->requestsOf(0x34).size(), 1u);
    }
}

TEST_F(Zru1, FetchRefusedOrUncreatable) {
    // The unit has no such file: it refuses, and nothing is created.
    EXPECT_FALSE(dev.ReceiveFile(dir.file("NONE.TXT")));
    EXPECT_EQ(dev.GetError(), err::ZruRefused);
    EXPECT_FALSE(dir.exists("NONE.TXT"));
    // A folder that does not exist.
    sim->putFile("A.TXT", {1});
    EXPECT_FALSE(dev.ReceiveFile(dir.file("no/such/folder/A.TXT")));
    // The unit has A.TXT, but the local path cannot be created, so the error is CannotCreateFile
    // rather than a refusal.
    EXPECT_EQ(dev.GetError(), err::CannotCreateFile);
}

// Each refused name is first put on the unit, so the refusal cannot come from the unit lacking the
// file. None of them may lead to a request.
TEST_F(Zru1, LocalNamesNeverReachOutsideTheFolder) {
    const fs::path inner = dir.path() / "target";
    fs::create_directory(inner);
    const std::string gbName = "\xB1\xC3\xB7\xBF.TXT"; // 泵房.TXT as the unit holds it
    // Refused names: the empty name, "." and "..", anything with a separator, control characters
    // including U+0085, bytes that are not UTF-8, and a 256-character name.
    const std::string refused[] = {"",
                                   ".",
                                   "..",
                                   "../evil",
                                   "a/b",
                                   "a\\b",
                                   "x\ty",
                                   "x\x7Fy",
                                   "x\xC2\x85y", // U+0085, a control character
                                   gbName,       // raw device bytes, not UTF-8
                                   std::string(256, 'n')};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        sim->putFile(name, {1, 2, 3});
        sim->clearRequests();
        EXPECT_FALSE(DVZRU1::IsSafeLocalName(name));
        EXPECT_FALSE(dev.ReceiveFile(inner.string(), name, name));
        EXPECT_EQ(dev.GetError(), err::CannotCreateFile);
        EXPECT_EQ(sim->requestCount(), 0u) << "nothing is asked of the unit";
    }
    // Nothing was written next to the target folder or inside it.
    EXPECT_FALSE(fs::exists(dir.path() / "evil"));
    EXPECT_TRUE(fs::is_empty(inner));

    // Dots inside a name, a name that fills the list field and a converted
    // name are plain file names. The unit is asked with its own bytes, cut to
    // the 12-byte field.
    struct Case {
        std::string local, unit, field;
    };
    // The 13-character unit name is cut to "LONGNAME1.TX" in the field. The UTF-8 local name
    // fetches the unit's own bytes, padded with four blanks to 12.
    const Case accepted[] = {{"ZEB.BAT", "ZEB.BAT", "ZEB.BAT     "},
                             {"A..B.TXT", "A..B.TXT", "A..B.TXT    "},
                             {"..X", "..X", "..X         "},
                             {"LONGNAME1.TXT", "LONGNAME1.TXT", "LONGNAME1.TX"},
                             {"泵房.TXT", gbName, gbName + "    "}};
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.local);
        EXPECT_TRUE(DVZRU1::IsSafeLocalName(c.local));
        sim->putFile(c.unit, Pattern(10));
        sim->clearRequests();
        ASSERT_TRUE(dev.ReceiveFile(inner.string(), c.local, c.unit)) << dev.GetErrorText();
        // The file lands under the local name given, with the unit's contents.
        EXPECT_EQ(ReadBytes(inner / c.local), Pattern(10));
        const auto asks = sim->requestsOf(0x32);
        ASSERT_EQ(asks.size(), 1u);
        EXPECT_EQ(std::string(asks[0].bytes.begin() + 6, asks[0].bytes.begin() + 18), c.field);
    }
}

// The path's folder part is dropped: only "ABC.TXT" goes into the name field, zero-filled, in a
// 20-byte frame.
TEST_F(Zru1, DeleteOneFile) {
    sim->putFile("ABC.TXT", {1});
    fast.reset();
    ASSERT_TRUE(dev.DeleteFile("/tmp/x/ABC.TXT")) << dev.GetErrorText();
    auto req = sim->requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].bytes.size(), 20u);
    EXPECT_EQ(Hex(req[0].bytes), "7E 11 00 05 00 72 41 42 43 2E 54 58 54 00 00 00 00 00 06 FD");
    // The answer is read only after the 2000 ms pause, a dispatching wait.
    EXPECT_EQ(fast.sleepCalls(), 0u);
    EXPECT_EQ(fast.delayCalls(), 1u) << "the answer was waiting: no receive step";
    EXPECT_EQ(fast.delayMs(), 2000u);
    EXPECT_TRUE(sim->fileNames().empty());
    // A file the unit does not have: refused.
    EXPECT_FALSE(dev.DeleteFile("ABC.TXT"));
    EXPECT_EQ(dev.GetError(), err::ZruRefused);
}

// The burst sends 0x23 to each address from the first bound up to, but not including, the second:
// 0..49 for (0, 50).
TEST_F(Zru1, AddressSearch) {
    sim->setAddress(37);
    // The burst: every address of the range, then one answer taken.
    EXPECT_EQ(dev.SearchAddress(0, 50), 37);
    auto req = sim->requestsOf(0x23);
    // The search can return on the first answer before the simulator has read the whole burst, so
    // the test waits for all 50 requests.
    ASSERT_TRUE(sim->waitForRequests(50, std::chrono::seconds(5)));
    req = sim->requestsOf(0x23);
    ASSERT_EQ(req.size(), 50u);
    for (std::size_t i = 0; i < req.size(); ++i)
        EXPECT_EQ(req[i].addr(), i);
    EXPECT_EQ(logged('W').size(), 50u);

    // 500..511 only; nobody there.
    sim->clearRequests();
    fast.reset();
    // Asked for 500..600, only 500..511 go out, twelve requests, and the search returns -1 with
    // NoAnswer. From 513 nothing goes out at all.
    EXPECT_EQ(dev.SearchAddress(500, 600), -1);
    EXPECT_EQ(dev.GetError(), err::NoAnswer);
    sim->waitForRequests(12, std::chrono::seconds(2));
    req = sim->requestsOf(0x23);
    ASSERT_EQ(req.size(), 12u);
    EXPECT_EQ(req.front().addr(), 500);
    EXPECT_EQ(req.back().addr(), 511);

    // From 513 nothing is sent.
    sim->clearRequests();
    EXPECT_EQ(dev.SearchAddress(513, 600), -1);
    EXPECT_EQ(sim->requestCount(), 0u);

    // The first answer is taken whatever address it carries.
    sim->inject(Fault::WrongAddress, 0x23);
    // The simulator stays at 37, but under this fault its answer carries 38, and that is the value
    // returned.
    EXPECT_EQ(dev.SearchAddress(30, 40), 38);
}

namespace {

// One recorded callback call: the signal index, its four value bytes and the context passed to
// SampleAll.
struct Sampled {
    std::int32_t index;
    Bytes value;
    std::uint32_t context;
};

// Two equipments, on unit numbers 3 and 7. The results below place signals 0..3 on the first and
// 4..6 on the second.
const char* TwoEquipments = "[COM]\n1 S 9600 N 8 1\n"
                            "[EQUIP]\n"
                            "1 3 1 4 2 Meter\n"
                            "1 7 2 3 2 Battery\n";

} // namespace

TEST_F(Zru1, SamplingPass) {
    ASSERT_TRUE(ZRUConfig.LoadText(TwoEquipments));
    // Unit address 1 from here on. Each sampling request carries it in the low address byte and
    // the unit number in the high one, so the second request goes to 7 * 256 + 1.
    ASSERT_TRUE(dev.SetPort(handle, 1));
    sim->setAddress(1);
    // Equipment 3 fails its sampling: its four signals are set to state 0, while equipment 7 is
    // still asked.
    sim->failSampling(3);
    sim->setSamples(7, {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555}); // two more than it has
    // Every state starts at 2, so the ones SampleAll resets to 0 can be told apart from those it
    // leaves.
    for (auto& s : ZRUConfig.signalTable)
        s.state = 2;

    std::vector<Sampled> got;
    auto callback = [&](std::int32_t index, const std::uint8_t* value, std::uint32_t context) {
        got.push_back({index, Bytes(value, value + 4), context});
        return true;
    };
    // Context 77 reaches every callback unchanged.
    EXPECT_FALSE(dev.SampleAll(callback, 77));
    EXPECT_EQ(dev.GetError(), err::GuxSampleFailed);
    EXPECT_EQ(dev.GetErrorText(), "GUX采集失败");

    auto req = sim->requestsOf(0x01);
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(Hex(req[0].bytes), "7E 05 00 01 03 01 78 FF");
    EXPECT_EQ(req[1].addr(), 7 * 256 + 1);

    // Equipment 7 sent five values but has three signals, so there are three callbacks, at indices
    // 4..6, with 0x11, 0x22 and 0x33 in every byte.
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].index, 4 + k);
        EXPECT_EQ(got[k].value, Bytes(4, static_cast<std::uint8_t>(0x11 * (k + 1))));
        EXPECT_EQ(got[k].context, 77u);
    }
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(ZRUConfig.signalTable[s].state, 0) << s;
    for (int s = 4; s < 7; ++s)
        EXPECT_EQ(ZRUConfig.signalTable[s].state, 2) << s; // the callback sets those

    // All answering: true.
    sim->failSampling(3, false);
    // Equipment 3 now answers with two floats: five callbacks in all, the second holding the bytes
    // of 2.5.
    sim->setSampleFloats(3, {1.5f, 2.5f});
    got.clear();
    EXPECT_TRUE(dev.SampleAll(callback, 0));
    ASSERT_EQ(got.size(), 5u);
    float f;
    std::memcpy(&f, got[1].value.data(), 4);
    EXPECT_FLOAT_EQ(f, 2.5f);

    // A silent equipment fails too, and the next one is still asked.
    sim->clearRequests();
    sim->inject(Fault::Silence, 0x01);
    got.clear();
    // The silent first equipment fails the pass with NoAnswer. The second is still asked and gives
    // its three values.
    EXPECT_FALSE(dev.SampleAll(callback, 0));
    EXPECT_EQ(dev.GetError(), err::NoAnswer);
    EXPECT_EQ(sim->requestsOf(0x01).size(), 2u);
    EXPECT_EQ(got.size(), 3u);
}

// SampleAll runs on a worker thread, and the callback takes ZRUConfig.SignalMutex before writing a
// signal. Seven calls are the four values of equipment 3 plus the three of equipment 7, and signal
// 6 holds the last of them.
TEST_F(Zru1, SamplingFromAWorkerThread) {
    ASSERT_TRUE(ZRUConfig.LoadText(TwoEquipments));
    ASSERT_TRUE(dev.SetPort(handle, 1));
    sim->setAddress(1);
    sim->setSamples(3, {1, 2, 3, 4});
    sim->setSamples(7, {5, 6, 7});
    std::atomic<int> calls{0};
    bool result = false;
    std::thread worker([&] {
        result = dev.SampleAll(
            [&](std::int32_t index, const std::uint8_t* value, std::uint32_t) {
                std::lock_guard<std::mutex> lock(ZRUConfig.SignalMutex);
                auto& s = ZRUConfig.signalTable.at(static_cast<std::size_t>(index));
                std::memcpy(s.value, value, 4);
                s.state = 2;
                ++calls;
                return true;
            },
            0);
    });
    worker.join();
    EXPECT_TRUE(result) << dev.GetErrorText();
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(ZRUConfig.signalTable[6].value[0], 7);
}

// Each code gives its table text. 35 and -1 both give the same catch-all text.
TEST(Zru1Texts, NamesAndErrorTexts) {
    DVZRU1 d;
    EXPECT_EQ(d.GetTypeName(), "ZRU-1");
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {{11, "设备未应答"},           {13, "数据校验错误"},   {14, "未收到结束符"},
                          {16, "数据包头不正确"},       {20, "设备地址错"},     {21, "应答命令号不正确"},
                          {23, "串口发送数据出错"},     {24, "找不到文件路径"}, {25, "无法创建文件"},
                          {26, "ZRU应答:操作不成功！"}, {33, "GUX采集失败"},    {34, "应答长度与命令不符"},
                          {35, "R:其它错误"},           {-1, "R:其它错误"}};
    for (const auto& c : cases) {
        d.SetError(c.code);
        EXPECT_EQ(d.GetErrorText(), c.text) << c.code;
    }
}

TEST_F(Zru1, FetchedConfigurationIsWhatLoadReads) {
    const std::string text = "[GUXID]\r\n12\r\n[COM]\r\n2 S 4800 N 8 1\r\n[EQUIP]\r\n2 3 1 2 1.5 Meter\r\n";
    sim->putFile("Config.TXT", Bytes(text.begin(), text.end()));
    dir.write("config.txt", "[GUXID]\n1\n"); // an older copy under another spelling
    // The bare name is fetched into the current folder, and Load reads from there. The lowercase
    // copy beside it holds unit id 1, so reading 12 shows that Load took the fetched file, CRLF
    // line ends and all.
    zebtest::ScopedChdir in(dir.path());
    ASSERT_TRUE(dev.ReceiveFile("Config.TXT")) << dev.GetErrorText();
    const Bytes request = sim->requestsOf(0x32).at(0).bytes;
    EXPECT_EQ(std::string(request.begin() + 6, request.begin() + 18), "Config.TXT  ");
    ASSERT_TRUE(ZRUConfig.Clear());
    ASSERT_TRUE(ZRUConfig.Load()) << ZRUConfig.LoadError();
    EXPECT_EQ(ZRUConfig.unitId, 12);
    EXPECT_EQ(ZRUConfig.portCount, 2);
    ASSERT_EQ(ZRUConfig.EquipCount(), 1);
    EXPECT_FLOAT_EQ(ZRUConfig.equipments[0].period, 1.5f);
    EXPECT_EQ(ZRUConfig.SignalTotal(), 2);
}

// ---- the factory reset's wait ------------------------------------------------------

TEST_F(Zru1, FactoryStartProbesAtNineSixHundredUntilTheReadyBytes) {
    sim->stop(); // this test speaks for the restarting unit
    // Garbage first, then a partial answer, then the ready bytes (4 of 5 are enough).
    std::thread unit([&] {
        for (int probe = 1; probe <= 4; ++probe) {
            if (pty.readExactly(5, std::chrono::seconds(5)) != "~~~~~") return;
            if (probe == 2) pty.write("\x01\x02\x03\x04\x05");
            if (probe == 4) pty.write(std::string("\x7F\x7F\x00\x7F\x7F", 5));
        }
    });
    // The progress callback gets the number of probes left: 199 at the first, down to 196 at the
    // fourth.
    std::vector<int> left;
    const auto result = dev.WaitForFactoryStart(
        [&](int n) {
            left.push_back(n);
            return true;
        },
        [] { return true; });
    unit.join();
    EXPECT_EQ(result, DVZRU1::FactoryProbe::Ready);
    EXPECT_EQ(left, (std::vector<int>{199, 198, 197, 196}));
    const auto sent = logged('W');
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], Bytes(5, '~'));
    // After the probes the line stays at 9600, read back from the device end.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.deviceFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
}

TEST_F(Zru1, FactoryStartStopsWhenNoLongerWantedAndGivesUpAfter199Probes) {
    sim->stop();
    // A second FastSleep, whose counts are read from zero after quick.reset() below.
    zebtest::FastSleep quick; // 199 probes of two 500 ms waits each
    // Stopped by the progress call before the third probe: two went out.
    int calls = 0;
    EXPECT_EQ(dev.WaitForFactoryStart([&](int) { return ++calls < 3; }, [] { return true; }),
              DVZRU1::FactoryProbe::Stopped);
    // The log grows across the three calls: 2 writes, then 3, then 3 + 199.
    EXPECT_EQ(logged('W').size(), 2u);
    // Stopped after the first wait: one probe, no read.
    EXPECT_EQ(dev.WaitForFactoryStart([](int) { return true; }, [] { return false; }),
              DVZRU1::FactoryProbe::Stopped);
    EXPECT_EQ(logged('W').size(), 3u);
    // A unit that never answers: 199 probes, every pause a dispatching wait.
    quick.reset();
    int last = -1;
    EXPECT_EQ(dev.WaitForFactoryStart(
                  [&](int n) {
                      last = n;
                      return true;
                  },
                  [] { return true; }),
              DVZRU1::FactoryProbe::NoAnswer);
    // The last progress call gets 1, the count left before the 199th probe.
    EXPECT_EQ(last, 1);
    EXPECT_EQ(logged('W').size(), 3u + 199u);
    EXPECT_EQ(quick.sleepCalls(), 0u) << "no plain sleep";
    EXPECT_GE(quick.delayCalls(), 199u) << "the pauses between probes dispatch";
}
