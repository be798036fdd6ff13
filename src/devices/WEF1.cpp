#include "devices/WEF1.h"

#include "devices/TextBytes.h"
#include "devices/VOT13.h"
#include "platform/ui_hooks.h"

#include <cstdio>
#include <cstring>

DVWEF1* WEF1Device = nullptr;

namespace {

constexpr std::uint8_t UnitVer = 0x20;

// The scan request at VER 0 and at any other VER.
constexpr int CidScanVer0 = 0x72;
constexpr std::uint8_t Cid1ScanVer0 = 0x41;
constexpr int CidScan = 0xE3;
constexpr int CidDeviceAddress = 0x50;

// The scan answer: the board code, then the six status bytes.
constexpr std::size_t ScanInfoBytes = 1 + WEFBoardInfo::Count;

// CID1 of a unit that answers with a VER other than 0, and with VER 0.
constexpr std::uint8_t Cid1Ver20 = 0x90;
constexpr std::uint8_t Cid1Ver0 = 0x41;
// A battery board on a unit of VER 1 takes CID1 0x46.
constexpr std::uint8_t BatVer = 1;
constexpr std::uint8_t BatCid1 = 0x46;

const char* const ScanBoxCaption = "接收信息";

} // namespace

DVWEF1::DVWEF1(DVVOT13* votBoard) {
    ver = UnitVer;
    auto own = [this](std::unique_ptr<WEF_CPUABoard> board) {
        owned.push_back(std::move(board));
        return owned.back().get();
    };
    fixedBoards = {own(std::make_unique<WEF_CPUABoard>()), own(std::make_unique<WEF_AIBoard>()),
                   own(std::make_unique<WEF_DIBoard>()),   own(std::make_unique<WEF_DOBoard>()),
                   own(std::make_unique<WEF_BATBoard>()),  votBoard,
                   own(std::make_unique<WEF_IOBoard>())};
    for (WEF_CPUABoard* board : fixedBoards)
        if (board != nullptr && board != votBoard) board->SetAddress(-1);
    currentBoard = fixedBoards[BATPlace];
}

DVWEF1::DVWEF1() : DVWEF1(VOT13Device) {}

// Place 5 is borrowed: the collector's object is deleted before the unit
// and is never touched here.
DVWEF1::~DVWEF1() = default;

WEF_CPUABoard* DVWEF1::GetFixedBoard(int place) const {
    return place >= 0 && place < FixedBoardCount ? fixedBoards[static_cast<std::size_t>(place)] : nullptr;
}

// ---- the scan -----------------------------------------------------------------------

bool DVWEF1::ScanBoard(int scanAddress, int idleTicks, std::uint8_t scanCid1, bool force) {
    address = scanAddress;
    std::uint8_t requestCid1 = scanCid1;
    int cid2 = CidScan;
    if (ver == 0) {
        requestCid1 = Cid1ScanVer0;
        cid2 = CidScanVer0;
        cid1 = Cid1ScanVer0;
    }
    char header[16];
    std::snprintf(header, sizeof header, "~%02X%02X%02X%02X0000", unsigned(ver), unsigned(address) & 0xFFu,
                  unsigned(requestCid1), unsigned(cid2));
    sendText = header;
    // Kept as the unit is probed: no purge before the probe.
    if (!SealAndWrite(false)) return false;

    // Any board on the line may answer, and the unit learns its address
    // from the answer; its return code is still checked.
    const int length = ReceiveFrame(ScanAnswerMax, idleTicks);
    const int answered = AnswerAddress(length);
    const int from = answered >= 0 ? answered : address;
    if (!CheckAnswerFrom(length, true, from)) {
        if (length != 0) ShowScanAnswer(length, ScanAnswerMax);
        return false;
    }
    address = from;

    std::uint8_t answer[ScanInfoBytes];
    if (!Info().copyBytes(0, ScanInfoBytes, answer)) return SetError(err::LengthOutOfRange);
    const int found = WEFKindOfBoardCode(answer[0]);
    if (found < 0) return SetError(err::DataFormat);
    scannedKind = static_cast<std::uint8_t>(found);
    if (found == wefkind::BAT && ver == BatVer) cid1 = BatCid1;

    const int listed = force ? -1 : FindListed();
    if (listed >= 0) {
        currentBoard = foundList[static_cast<std::size_t>(listed)];
    } else if (!AddBoard(found)) {
        return false;
    }
    std::memcpy(currentBoard->BoardInfo().bytes.data(), answer + 1, WEFBoardInfo::Count);
    return true;
}

void DVWEF1::ShowScanAnswer(int length, int maxLen) {
    // What arrived: a frame, characters without an end, or, when the
    // limit came first, everything the buffer took.
    std::size_t n = static_cast<std::size_t>(length < 0 ? -length : length);
    if (length == maxLen) n = std::max(n, std::strlen(recvBuffer));
    n = std::min(n, static_cast<std::size_t>(RecvBufferSize - 1));
    MessageBox(PrintableBytes(std::string_view(recvBuffer, n)), ScanBoxCaption, ui::MB_OK);
}

int DVWEF1::GetDeviceAddress() {
    if (!SendCommand(CidDeviceAddress)) return -1;
    const int length = ReceiveFrame(RecvBufferSize, DefaultIdleTicks);
    // Kept as the unit is asked: another address's answer counts by its
    // header alone, so even a refusal names the address.
    const int answered = AnswerAddress(length);
    const bool other = answered >= 0 && answered != address;
    if (!CheckAnswerFrom(length, !other, other ? answered : address)) return -1;
    ver = HexToByte(recvBuffer[1], recvBuffer[2]);
    cid1 = ver != 0 ? Cid1Ver20 : Cid1Ver0;
    return AnswerAddress();
}

// ---- the found list -------------------------------------------------------------------

bool DVWEF1::ResetBoards() {
    for (int place = 0; place < BATPlace; ++place)
        fixedBoards[static_cast<std::size_t>(place)]->SetAddress(-1);
    boardCount = 0;
    return true;
}

int DVWEF1::FindListed() const {
    for (int i = 0; i < boardCount; ++i) {
        WEF_CPUABoard* board = foundList[static_cast<std::size_t>(i)];
        if (board->GetAddress() == address && board->GetKind() == scannedKind) return i;
    }
    return -1;
}

bool DVWEF1::FindBoard() {
    return FindListed() >= 0;
}

WEF_CPUABoard* DVWEF1::CreateBoard(int kind) {
    std::unique_ptr<WEF_CPUABoard> board;
    switch (kind) {
    case wefkind::AI:
        board = std::make_unique<WEF_AIBoard>();
        break;
    case wefkind::DI:
        board = std::make_unique<WEF_DIBoard>();
        break;
    case wefkind::DO:
        board = std::make_unique<WEF_DOBoard>();
        break;
    case wefkind::BAT:
        board = std::make_unique<WEF_BATBoard>();
        break;
    case wefkind::IO:
        board = std::make_unique<WEF_IOBoard>();
        break;
    default:
        return nullptr;
    }
    owned.push_back(std::move(board));
    return owned.back().get();
}

WEF_CPUABoard* DVWEF1::ReusableFixedBoard(int kind) const {
    for (int place = 0; place <= BATPlace; ++place) {
        WEF_CPUABoard* board = fixedBoards[static_cast<std::size_t>(place)];
        if (board->GetKind() == kind && (board->GetAddress() == address || board->GetAddress() == -1))
            return board;
    }
    return nullptr;
}

bool DVWEF1::AddBoard(int kind) {
    if (boardCount >= MaxBoards) return SetError(err::LengthOutOfRange);
    WEF_CPUABoard* board = ReusableFixedBoard(kind);
    if (board == nullptr) board = CreateBoard(kind);
    if (board == nullptr) return SetError(err::NotSupported);
    foundList[static_cast<std::size_t>(boardCount++)] = board;
    currentBoard = board;
    board->SetPort(port, address);
    return true;
}

bool DVWEF1::SelectBoard(int index) {
    if (index < 0 || index >= boardCount) return false;
    currentBoard = foundList[static_cast<std::size_t>(index)];
    return true;
}
