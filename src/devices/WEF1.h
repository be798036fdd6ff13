// The WEF unit as a whole: it probes an address for a board, tells the
// board's kind from the answer, keeps the list of boards found and the board
// the WEF page works on, and owns a fixed board object of each kind (the
// SIJ-1 collector's object stands in place 5, borrowed).
//
// Board scan frames: the request has no INFO (VER 0: CID1 0x41, CID2 0x72;
// any other VER: the caller's CID1, CID2 0xE3); the answer's INFO is the
// board code, then the board's six status bytes.
#pragma once

#include "devices/DVEquipment.h"
#include "devices/WEFChannelBoards.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class DVVOT13;

class DVWEF1 : public DVEquipment {
public:
    static constexpr int MaxBoards = 30;
    static constexpr int FixedBoardCount = 7;
    // Places of the fixed boards: CPUA, AI, DI, DO, BAT, the SIJ-1
    // collector, IO.
    static constexpr int BATPlace = 4;
    static constexpr int VOTPlace = 5;
    static constexpr int IOPlace = 6;
    // Answers to a scan are at most this long.
    static constexpr int ScanAnswerMax = 38;

    // votBoard is the SIJ-1 collector's object: fixed board 5, borrowed.
    // It must outlive every use of the unit's boards, but not the unit.
    explicit DVWEF1(DVVOT13* votBoard);
    // Borrows VOT13Device, created before the unit at start-up (null when
    // its creation failed: place 5 then stays empty).
    DVWEF1();
    ~DVWEF1() override;

    // Probes address for a board: the unit takes the address (or that of
    // another board that answers instead), decodes the kind, lists the
    // board (a forced scan always; an unforced one only when no listed
    // board has that address and kind, else the listed one becomes current)
    // and gives the current board the answer's six status bytes. A failed
    // answer check with something received shows it in the box "接收信息".
    // Errors: those of the exchange (the return code too, from whichever
    // address), 17 an answer with fewer than 7 INFO bytes or a full list,
    // 27 an unknown board code, 28 a kind without a class of its own.
    bool ScanBoard(int address, int idleTicks, std::uint8_t scanCid1, bool force);
    // CID2 0x50 to the unit's address over a point-to-point link: the
    // address of whatever answers (its return code is not asked when it is
    // another address), or -1. The unit takes the answer's VER, and CID1
    // 0x90 for a VER other than 0, else 0x41.
    int GetDeviceAddress();
    // Empties the list; the fixed CPUA, AI, DI and DO boards lose their
    // addresses. The boards themselves live on: the current board may be
    // one of them.
    bool ResetBoards();
    // True when a listed board has the unit's address and the scanned kind.
    bool FindBoard();
    // A new board of kind AI, DI, DO, BAT or IO, owned by the unit; none for
    // any other kind.
    WEF_CPUABoard* CreateBoard(int kind);
    // Lists a board of kind at the unit's address: a fixed CPUA, AI, DI, DO
    // or BAT board with that address or none, else a new one. It becomes
    // current and gets the unit's port and address. A full list: 17; no
    // board for the kind: 28.
    bool AddBoard(int kind);

    std::uint8_t GetScannedKind() const { return scannedKind; }
    int GetBoardCount() const { return boardCount; }
    const std::array<WEF_CPUABoard*, MaxBoards>& GetBoardList() const { return foundList; }
    // The listed board index becomes current; false (nothing changes)
    // outside the list.
    bool SelectBoard(int index);

    WEF_CPUABoard* GetCurrentBoard() const { return currentBoard; }
    // The page's board-kind choice puts a fixed board here.
    void SetCurrentBoard(WEF_CPUABoard* board) { currentBoard = board; }
    // Fixed board place 0..6, or null.
    WEF_CPUABoard* GetFixedBoard(int place) const;

private:
    // The index of the listed board FindBoard looks for, or -1.
    int FindListed() const;
    // The fixed board (places 0..4) a board of kind at the unit's address
    // reuses, or null. The collector in place 5 is never taken: a second
    // AI board is a board of its own.
    WEF_CPUABoard* ReusableFixedBoard(int kind) const;
    void ShowScanAnswer(int length, int maxLen);

    std::uint8_t scannedKind = 0;
    int boardCount = 0;
    std::array<WEF_CPUABoard*, MaxBoards> foundList{};
    WEF_CPUABoard* currentBoard = nullptr;
    std::array<WEF_CPUABoard*, FixedBoardCount> fixedBoards{};
    // Every board the unit owns: the fixed ones but place 5, and every one
    // it made. They live as long as the unit.
    std::vector<std::unique_ptr<WEF_CPUABoard>> owned;
};

// The WEF unit of the tool.
extern DVWEF1* WEF1Device;
