// Arbitrary bytes as the module file "QDL2.CFG": the reader never writes past
// a table, keeps every channel inside the 16 values, refuses a file whole
// (tables and state as they were), and the tables it leaves convert answers
// without reaching outside the values.
#include "Qdl2FuzzLine.h"
#include "devices/QDL2.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The tables as bytes, to see that a refused file changed nothing.
std::string Snapshot(const DVQDL2& d) {
    std::string s;
    auto add = [&](const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); };
    for (const auto& m : d.Modules())
        add(&m, sizeof m);
    for (const auto& r : d.SwitchRecords())
        add(&r, sizeof r);
    for (const auto& g : d.Segments())
        add(&g, sizeof g);
    return s + std::to_string(d.GetState());
}

void CheckTables(const DVQDL2& d) {
    Require(d.Modules().size() <= DVQDL2::MaxModules);
    Require(d.SwitchRecords().size() <= DVQDL2::MaxSwitchRecords);
    Require(d.Segments().size() <= DVQDL2::MaxSegments);
    for (const auto& r : d.SwitchRecords())
        Require(r.channel < 16 && r.invert <= 1);
    for (const auto& g : d.Segments())
        Require(g.channel < 16 && g.invert <= 1 && g.xmin != g.xmax && g.groups >= 1 && g.groups <= 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A fresh object on the whole input.
    DVQDL2 fresh;
    std::istringstream file(text);
    const std::string before = Snapshot(fresh);
    const bool ok = fresh.ReadConfigStream(file);
    CheckTables(fresh);
    if (ok) {
        Require(fresh.GetState() == DVQDL2::StateLoaded && !fresh.Modules().empty());
    } else {
        Require(Snapshot(fresh) == before);
    }

    // A second file appends to what an earlier one left, or changes nothing.
    static auto* kept = new DVQDL2;
    const std::string keptBefore = Snapshot(*kept);
    std::istringstream again(text);
    if (!kept->ReadConfigStream(again)) Require(Snapshot(*kept) == keptBefore);
    CheckTables(*kept);
    if (kept->Modules().size() == DVQDL2::MaxModules) {
        // Full: start over, so later inputs still meet tables with room.
        delete kept;
        kept = new DVQDL2;
    }

    // The tables convert a whole answer at every module address.
    if (ok) {
        static Qdl2FuzzLine line;
        static const std::string analog =
            "A1000100010001000100010001000100010001000100010001000100010001BB83C\r";
        static const std::string bitsAnswer = "A8001C9\r";
        std::set<std::uint32_t> addresses;
        for (const auto& m : fresh.Modules())
            if (m.address < 256) addresses.insert(m.address);
        for (std::uint32_t address : addresses) {
            float values[16] = {};
            std::uint32_t bits[16] = {};
            Require(fresh.ReadAnalog(
                        line.Answer(reinterpret_cast<const std::uint8_t*>(analog.data()), analog.size()),
                        address, values) == 1);
            Require(fresh.ReadSwitch(line.Answer(reinterpret_cast<const std::uint8_t*>(bitsAnswer.data()),
                                                 bitsAnswer.size()),
                                     address, bits) == 1);
            for (auto b : bits)
                Require(b <= 1);
        }
    }
    return 0;
}
