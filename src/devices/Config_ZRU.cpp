/*
 * Reads the converter's configuration text into a staged copy of the model and swaps it in only
 * after every section has been parsed. LoadText runs four section readers in turn. Each reader
 * calls FindSection, which rewinds the shared TextFile cursor, so sections may stand in any order
 * and the first header of a given name wins. Every reader takes lines through ReadDataLine and
 * ends its section at the next line whose first token opens with '['. ReadSignals depends on the
 * equipment table that ReadEquipments leaves behind, because a signal's slot is its equipment's
 * firstSignal plus its index.
 */
#include "devices/Config_ZRU.h"

#include "devices/NumberText.h"
#include "devices/TextBytes.h"
#include "platform/whole_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>

CConfig_ZRU ZRUConfig;

namespace {

constexpr const char* UnitIdHeader = "[GUXID]";
constexpr const char* PortHeader = "[COM]";
constexpr const char* EquipHeader = "[EQUIP]";
constexpr const char* SignalHeader = "[SIGNAL]";
constexpr const char* ConfigFileName = "config.txt";
constexpr const char* FetchedConfigName = "Config.TXT";
// The 40-byte settings field less its terminator; ReadPorts adds a comma only while the text is
// shorter than this.
constexpr std::size_t SettingsChars = 39;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only ASCII letters are folded; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A data line that opens another section ends the current one.
bool StartsSection(const std::string& line) {
    // Works on a copy, so the caller's line is still whole when it is later split into fields.
    std::string rest = line, token;
    CConfig_ZRU::NextToken(rest, token);
    return !token.empty() && token[0] == '[';
}

// Token k (1-based) of a data line.
std::vector<std::string> Tokens(std::string line, int count) {
    // Fields the line lacks come back empty, and ParseInt reads an empty field as 0.
    std::vector<std::string> out(count);
    for (int i = 0; i < count; ++i)
        CConfig_ZRU::NextToken(line, out[i]);
    return out;
}

} // namespace

// ---- line grammar -----------------------------------------------------------

bool CConfig_ZRU::ReadLine(TextFile& file, std::string& line) {
    line.clear();
    bool any = false;
    // Every byte up to the LF is consumed, even past LineChars, so an overlong line is cut short
    // instead of spilling into the next one. A lone CR also counts as read, so a trailing "\r"
    // yields one empty line.
    while (file.pos < file.bytes.size()) {
        char c = file.bytes[file.pos++];
        any = true;
        if (c == '\r') continue;
        if (c == '\n') return true;
        if (line.size() < LineChars) line.push_back(c);
    }
    return any;
}

void CConfig_ZRU::TrimLeft(std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    text.erase(0, i);
}

void CConfig_ZRU::NextToken(std::string& text, std::string& token) {
    TrimLeft(text);
    std::size_t i = 0;
    while (i < text.size() && !IsBlank(text[i]))
        ++i;
    // The token is capped at LineChars, but text loses all i characters either way.
    token.assign(text, 0, std::min(i, LineChars));
    text.erase(0, i);
}

void CConfig_ZRU::StripComment(std::string& text) {
    auto at = text.find("//");
    if (at != std::string::npos) text.erase(at);
}

bool CConfig_ZRU::ReadDataLine(TextFile& file, std::string& line) {
    while (ReadLine(file, line)) {
        // The line routines work on zero-terminated text: a NUL ends the line.
        auto nul = line.find('\0');
        if (nul != std::string::npos) line.erase(nul);
        // Trimming comes before stripping, so a line whose first non-blank characters are "//"
        // becomes empty and is skipped.
        TrimLeft(line);
        StripComment(line);
        if (!line.empty()) return true;
    }
    return false;
}

bool CConfig_ZRU::FindSection(TextFile& file, const char* name) {
    // The match is exact and case-sensitive, and the cursor is left on the line after the header.
    file.pos = 0;
    std::string line, token;
    while (ReadDataLine(file, line)) {
        NextToken(line, token);
        if (token == name) return true;
    }
    return false;
}

std::int32_t CConfig_ZRU::ParseInt(std::string_view token) {
    return LenientInt(token);
}

float CConfig_ZRU::ParseFloat(std::string_view token) {
    return LenientFloat(token);
}

void CConfig_ZRU::CopyName(char (&field)[40], std::string_view name, bool utf8) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), WholeCharacterPrefix(name, NameChars, utf8));
}

// ---- section readers -------------------------------------------------------

bool CConfig_ZRU::ReadUnitId(TextFile& file, Staged& m) {
    if (!FindSection(file, UnitIdHeader)) return false;
    std::string line, token;
    // The first data line after the header is taken even when it opens another section; such a
    // line then reads as unit id 0.
    if (!ReadDataLine(file, line)) return false;
    NextToken(line, token);
    m.unitId = ParseInt(token);
    return true;
}

bool CConfig_ZRU::ReadPorts(TextFile& file, Staged& m) {
    if (!FindSection(file, PortHeader)) return false;
    ZRUPortEntry table[MaxPorts];
    int n = 0;
    std::string line;
    // Only accepted lines count toward MaxPorts, so a rejected line takes no slot. Lines after the
    // tenth accepted one are ignored.
    while (n < MaxPorts && ReadDataLine(file, line) && !StartsSection(line)) {
        auto t = Tokens(line, 6);
        int port = ParseInt(t[0]);
        if (port < 0 || port > 10) continue;
        char kind = t[1].empty() ? '\0' : t[1][0];
        if (kind != 'S' && kind != 'R') continue;
        ZRUPortEntry e;
        e.port = port;
        e.kind = kind;
        e.baud = static_cast<std::uint32_t>(ParseInt(t[2]));
        std::string text;
        for (int k = 2; k < 6; ++k) {
            // Tokens 2 to 5 are joined with commas, each kept only if it still leaves room for the
            // terminator. For example, "9600 N 8 1" becomes "9600,N,8,1". The text never passes 39
            // bytes, so the zeroed field stays terminated.
            if (text.size() + t[k].size() < sizeof e.settings) text += t[k];
            if (k < 5 && text.size() < SettingsChars) text += ',';
        }
        std::memcpy(e.settings, text.data(), text.size());
        // ParseInt reads a letter such as "N" as 0, so these fields hold only the values of digit
        // tokens.
        e.parity = static_cast<std::uint8_t>(ParseInt(t[3]));
        e.dataBits = static_cast<std::uint8_t>(ParseInt(t[4]));
        e.stopBits = static_cast<std::uint8_t>(ParseInt(t[5]));
        table[n++] = e;
    }

    // The unit always reports on port 1 when the file names no reporting port.
    bool hasReporting = std::any_of(table, table + n, [](const ZRUPortEntry& e) { return e.kind == 'R'; });
    if (!hasReporting) {
        auto asDefault = [](ZRUPortEntry& e) {
            e.kind = 'R';
            e.baud = 9600;
            e.parity = 'N';
            e.dataBits = '8';
            e.stopBits = '1';
        };
        // An existing sampling entry on port 1 is turned into the reporting port in place, and its
        // settings text stays as the file gave it.
        auto it = std::find_if(table, table + n,
                               [](const ZRUPortEntry& e) { return e.port == 1 && e.kind == 'S'; });
        if (it != table + n) {
            asDefault(*it);
        } else if (n < MaxPorts) {
            // A full table has no room for the default; it is left out.
            ZRUPortEntry e;
            e.port = 1;
            asDefault(e);
            std::memcpy(e.settings, "9600,N,8,1", 10);
            table[n++] = e;
        }
    }
    // All MaxPorts slots are copied, with the ones past n as default entries, so no port from the
    // previous model survives beyond portCount.
    std::copy(table, table + MaxPorts, m.ports);
    m.portCount = n;
    return true;
}

bool CConfig_ZRU::ReadEquipments(TextFile& file, Staged& m) {
    if (!FindSection(file, EquipHeader)) return false;
    std::string line;
    std::size_t count = 0;
    // The first pass only counts lines, so the table is allocated once, at its exact size, before
    // the second pass fills it.
    while (ReadDataLine(file, line) && !StartsSection(line))
        ++count;
    std::vector<ZRUEquipRecord> table(count); // bad_alloc fails the load
    // Rewinds to the same header. The count bounds the second pass, so it reads exactly the lines
    // the first pass counted.
    FindSection(file, EquipHeader);
    std::int32_t total = 0;
    for (std::size_t i = 0; i < count && ReadDataLine(file, line); ++i) {
        auto t = Tokens(line, 6);
        ZRUEquipRecord& e = table[i];
        e.port = ParseInt(t[0]);
        e.unitNo = ParseInt(t[1]);
        e.address = ParseInt(t[2]);
        // A negative count owns no signals; the table stops at MaxSignals.
        e.signalCount = std::clamp(ParseInt(t[3]), 0, MaxSignals - total);
        // Signals are numbered one after another across equipment. For example, counts 10000 and
        // 10000 give firstSignal 0 and 10000, and the second count is clamped to 6384, so the
        // total stops at 16384.
        e.firstSignal = total;
        total += e.signalCount;
        e.period = ParseFloat(t[4]);
        CopyName(e.name, t[5], m.utf8Text);
    }
    m.equipments = std::move(table);
    return true;
}

bool CConfig_ZRU::ReadSignals(TextFile& file, Staged& m) {
    std::int64_t total = 0;
    for (const auto& e : m.equipments)
        total += e.signalCount;
    // The table is rebuilt blank on every load and sized from the equipment counts. Names and
    // sampled values are therefore cleared even when no "[SIGNAL]" section follows.
    m.signalTable.assign(static_cast<std::size_t>(std::min<std::int64_t>(total, MaxSignals)),
                         ZRUSignalRecord{});
    if (!FindSection(file, SignalHeader)) return true;
    std::string line;
    while (ReadDataLine(file, line) && !StartsSection(line)) {
        std::string token;
        NextToken(line, token);
        std::int32_t unit = ParseInt(token);
        auto e = std::find_if(m.equipments.begin(), m.equipments.end(),
                              [unit](const ZRUEquipRecord& r) { return r.unitNo == unit; });
        // A unit number that no equipment has ends the whole section, not just this line. When
        // unit numbers repeat, the first matching equipment takes the line.
        if (e == m.equipments.end()) break;
        NextToken(line, token);
        std::int32_t index = ParseInt(token);
        if (index < 0 || index >= e->signalCount) continue;
        NextToken(line, token);
        bool doubleByte = false;
        // If any of the third token's first four bytes is 0x80 or above, that token is the name
        // itself. Otherwise two more tokens are skipped and the fifth becomes the name, so "3 0 AI
        // x Temp" names signal 0 of unit 3 "Temp".
        for (std::size_t k = 0; k < 4 && k < token.size(); ++k)
            if (static_cast<unsigned char>(token[k]) & 0x80) doubleByte = true;
        if (!doubleByte) {
            NextToken(line, token);
            NextToken(line, token);
        }
        std::size_t record = static_cast<std::size_t>(e->firstSignal) + static_cast<std::size_t>(index);
        if (record < m.signalTable.size()) CopyName(m.signalTable[record].name, token, m.utf8Text);
    }
    return true;
}

// ---- loading ---------------------------------------------------------------

bool CConfig_ZRU::LoadText(std::string_view text) {
    // Start from the current model: a section the file lacks keeps its part.
    Staged m;
    try {
        // Starting from the live model means a section the file lacks leaves those fields as they
        // were.
        m.unitId = unitId;
        m.portCount = portCount;
        std::copy(ports, ports + MaxPorts, m.ports);
        m.equipments = equipments;
        // The whole file decides how its names are encoded (never a single
        // name: many GB18030 words are also valid UTF-8).
        m.utf8Text = IsWholeFileUtf8(text);
        if (m.utf8Text && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3); // a UTF-8 mark
        TextFile file{text, 0};
        ReadUnitId(file, m);
        ReadPorts(file, m);
        ReadEquipments(file, m);
        ReadSignals(file, m);
    } catch (const std::bad_alloc&) {
        loadError_ = "not enough memory for the configuration tables";
        return false;
    }
    // Nothing is committed until every reader has run, so a bad_alloc part-way through leaves the
    // whole model untouched.
    unitId = m.unitId;
    utf8Text = m.utf8Text;
    portCount = m.portCount;
    std::copy(m.ports, m.ports + MaxPorts, ports);
    equipments = std::move(m.equipments);
    {
        // Only the signal table is replaced under SignalMutex. The other fields rely on Load never
        // running while sampling runs.
        std::lock_guard<std::mutex> lock(SignalMutex);
        signalTable = std::move(m.signalTable);
    }
    loadError_.clear();
    return true;
}

bool CConfig_ZRU::LoadFrom(const std::string& path) {
    std::string bytes;
    // MaxFileBytes caps the read, so an oversized file is refused by its size before any parsing.
    loadFailure_ = files::ReadUserFile(path, bytes, MaxFileBytes);
    switch (loadFailure_.step) {
    case files::FileStep::None:
        return LoadText(bytes);
    case files::FileStep::Open:
        loadError_ = "cannot open " + path;
        return false;
    case files::FileStep::TooLarge:
        loadError_ = path + " is too large for a configuration file";
        return false;
    default:
        loadError_ = "cannot read " + path;
        return false;
    }
}

bool CConfig_ZRU::Load() {
    // Cleared first, so that when no file is found LoadFailure reports no read failure.
    loadFailure_ = {};
    std::string path = FindConfigFile(".");
    if (path.empty()) {
        loadError_ = "no config.txt in the working directory";
        return false;
    }
    return LoadFrom(path);
}

bool CConfig_ZRU::Clear() {
    // The unit id and the port entries are left as they are; only the counts and the tables are
    // emptied.
    portCount = 0;
    equipments.clear();
    equipments.shrink_to_fit();
    std::lock_guard<std::mutex> lock(SignalMutex);
    signalTable.clear();
    signalTable.shrink_to_fit();
    return true;
}

std::string CConfig_ZRU::FindConfigFile(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> matches, others;
    // A directory that cannot be listed, or an error part-way through the listing, ends the scan
    // without a message and can leave "" as the result.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!EqualsNoCase(name, ConfigFileName)) continue;
        std::error_code fec;
        (it->is_regular_file(fec) ? matches : others).push_back(name);
    }
    // A name that is a folder, a pipe or a device is found only when no file
    // has the name, so the reader can say what it is instead of "none".
    if (matches.empty()) matches = others;
    if (matches.empty()) return {};
    // Byte order puts upper case first, so "CONFIG.TXT" sorts before "config.txt". The loop below
    // still picks "config.txt" when both are present.
    std::sort(matches.begin(), matches.end());
    std::string chosen = matches.front();
    // The later preference overrides the earlier one, so "Config.TXT" wins whenever it is present,
    // and "config.txt" comes next.
    for (const char* preferred : {ConfigFileName, FetchedConfigName})
        if (std::find(matches.begin(), matches.end(), preferred) != matches.end()) chosen = preferred;
    return (fs::path(dir) / chosen).string();
}
