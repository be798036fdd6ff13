// The WEF board objects on a real port (a pseudo-terminal) with simulated
// boards on the device end: by default one AI board at address 1 with VER
// 0x20 and CID1 0x90, and every board object set to the same.
#pragma once

#include "TildeFixture.h"

#include "devices/WEFChannelBoards.h"
#include "sim/WEFBoardSim.h"

#include <functional>
#include <memory>
#include <string>

class WEFBoardFixture : public TildeFixture {
protected:
    using Board = sim::WEFBoardSim::Board;

    void SetUp() override {
        TildeFixture::SetUp();
        boards = std::make_unique<sim::WEFBoardSim>(*sim);
        boards->add(Board{});
        for (WEF_CPUABoard* b : all()) {
            ASSERT_TRUE(b->SetPort(handle, 1));
            b->SetVer(0x20);
            b->SetCid1(0x90);
        }
    }

    DVEquipment& dev() override { return cpua; }

    std::vector<WEF_CPUABoard*> all() { return {&cpua, &ai, &bat, &io, &di, &dob}; }

    // Puts a board of `code` at address 1 on the line, with VER and CID1,
    // readies `object` alike, and lets `change` shape the board's model.
    void useBoard(WEF_CPUABoard& object, std::uint8_t code, std::uint8_t ver = 0x20, std::uint8_t cid1 = 0x90,
                  const std::function<void(Board&)>& change = {}) {
        Board b;
        b.code = code;
        b.ver = ver;
        b.cid1 = cid1;
        if (change) change(b);
        boards->add(b);
        object.SetVer(ver);
        object.SetCid1(cid1);
    }

    void editBoard(const std::function<void(Board&)>& change) { boards->edit(1, change); }
    Board board() const { return boards->board(1); }

    // The last request the line carried (the operation has had its answer).
    std::string lastRequest() const {
        const auto r = sim->requests();
        return r.empty() ? std::string() : r.back().raw;
    }
    // Forgets what the line carried so far.
    void clearLine() {
        sim->clearLog();
        log.clear();
    }
    bool lineIsQuiet() const { return sim->received().empty() && logged('W').empty(); }

    std::unique_ptr<sim::WEFBoardSim> boards;
    WEF_CPUABoard cpua;
    WEF_AIBoard ai;
    WEF_BATBoard bat;
    WEF_IOBoard io;
    WEF_DIBoard di;
    WEF_DOBoard dob;
};
