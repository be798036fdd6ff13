// The GUX converter's configuration model, read from the working-directory
// copy of the unit's "config.txt": the unit id, its serial ports, the
// equipment it samples and the signals of each piece of equipment. The signal
// table also holds the values of the last sampling pass, shared between the
// GUX sampling thread and the user-interface thread under SignalMutex.
//
// Names are kept as the file's bytes: GB18030, or UTF-8 when the whole file is
// valid UTF-8 (utf8Text); the page decodes them for display with that rule. Numbers are parsed without regard
// to the C locale.
#pragma once

#include "platform/whole_file.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// One line of "[COM]".
struct ZRUPortEntry {
    std::int32_t port = 0; // 0..10
    char kind = 0;         // 'S' sampling port, 'R' reporting port
    std::uint32_t baud = 0;
    // Decimal values of their tokens ("N" reads 0); the reporting-port default
    // holds the characters 'N', '8', '1' instead.
    std::uint8_t parity = 0;
    std::uint8_t dataBits = 0;
    std::uint8_t stopBits = 0;
    char settings[40] = {}; // "9600,N,8,1", zero-terminated
};

// One line of "[EQUIP]".
struct ZRUEquipRecord {
    std::int32_t port = 0;        // the sampling port it hangs on
    std::int32_t unitNo = 0;      // sent in the high byte of the sampling ADDR
    std::int32_t address = 0;     // shown only
    std::int32_t signalCount = 0; // never negative
    std::int32_t firstSignal = 0; // index of its first signal in the signal table
    float period = 0.0f;          // sampling period in seconds, shown only
    char name[40] = {};           // zero-terminated, at most 39 bytes
};

// One signal: its name from "[SIGNAL]" and the last sampled value.
struct ZRUSignalRecord {
    std::uint32_t kind = 0;     // 0 analogue (value is an f32), 1 switch (value is a u32)
    std::uint8_t value[4] = {}; // as received
    std::int8_t state = 0;      // 0 invalid, 2 fresh and not yet shown, 1 shown
    char name[40] = {};         // zero-terminated, at most 39 bytes
};

class CConfig_ZRU {
public:
    static constexpr int MaxPorts = 10;
    // Sampling indexes from 16384 on denote switch values, so the analogue
    // signal table never grows beyond that.
    static constexpr int MaxSignals = 16384;
    // A configuration file is a few kilobytes; anything past this is not one.
    static constexpr std::size_t MaxFileBytes = 4u << 20;
    static constexpr std::size_t LineChars = 256;
    static constexpr std::size_t NameChars = 39;

    CConfig_ZRU() = default;
    ~CConfig_ZRU() = default;
    CConfig_ZRU(const CConfig_ZRU&) = delete;
    CConfig_ZRU& operator=(const CConfig_ZRU&) = delete;

    // Reads "config.txt" from the working directory, its name matched without
    // regard to letter case. False when no such file exists, it cannot be
    // read, or its tables cannot be allocated: the model is then unchanged and
    // LoadError() says why. True otherwise. A section missing from the file
    // leaves its part of the model as it was.
    bool Load();
    // The same from a given file (tests, and a page that located the file).
    bool LoadFrom(const std::string& path);
    // The same from the file's bytes.
    bool LoadText(std::string_view text);
    // Empties the model: counts 0, both tables released. Always true.
    bool Clear();
    const std::string& LoadError() const { return loadError_; }
    // Why the last Load or LoadFrom could not read its file (failed() false
    // when it was read, or when Load found no file at all).
    const files::FileFailure& LoadFailure() const { return loadFailure_; }

    // The working-directory copy of the configuration file in dir, whatever
    // the letter case of its name; "" when there is none. The fetched copy
    // "Config.TXT" is preferred, then "config.txt", then the first other
    // spelling in byte order. A folder, pipe or device of that name counts
    // only when no file has it.
    static std::string FindConfigFile(const std::string& dir = ".");

    // The model. Written only by Load/Clear, which the page never runs while
    // sampling runs (CommBusy); the signal records' kind, value and state are
    // written by the sampling pass and read by the page under SignalMutex.
    std::int32_t unitId = 0;
    // The file last read was valid UTF-8 as a whole: its names are UTF-8,
    // else GB18030.
    bool utf8Text = false;
    std::int32_t portCount = 0;
    ZRUPortEntry ports[MaxPorts];
    std::vector<ZRUEquipRecord> equipments;
    std::vector<ZRUSignalRecord> signalTable;
    std::int32_t EquipCount() const { return static_cast<std::int32_t>(equipments.size()); }
    std::int32_t SignalTotal() const { return static_cast<std::int32_t>(signalTable.size()); }
    // The one lock on the signal table; hold it for one record at a time.
    mutable std::mutex SignalMutex;

    // ---- the line grammar (public for tests and the fuzz target) ----------
    // A file as a byte sequence read one line at a time, with rewind.
    struct TextFile {
        std::string_view bytes;
        std::size_t pos = 0;
    };
    // One line: CRs dropped, LF ends it, bytes past the 256th dropped. False
    // at the end of the file with nothing collected.
    static bool ReadLine(TextFile& file, std::string& line);
    static void TrimLeft(std::string& text);
    // Takes the next blank- or tab-separated token off the front of text
    // (empty when none); text keeps the rest, starting with the separator.
    static void NextToken(std::string& text, std::string& token);
    static void StripComment(std::string& text);
    // The next non-empty line after trimming and comment stripping.
    static bool ReadDataLine(TextFile& file, std::string& line);
    // Rewinds and stops after the first data line whose first token is name.
    static bool FindSection(TextFile& file, const char* name);
    // Lenient decimal integer: leading blanks, sign, digits; stops at the
    // first other character; no digits read 0; out of range saturates.
    static std::int32_t ParseInt(std::string_view token);
    // Lenient decimal floating point, always with "." as the decimal mark.
    static float ParseFloat(std::string_view token);
    // Copies at most 39 bytes of name into a 40-byte field, never cutting a
    // character of the file's encoding (GB18030, or UTF-8 when utf8) in two.
    static void CopyName(char (&field)[40], std::string_view name, bool utf8);

private:
    // The parsed content staged before it replaces the model.
    struct Staged {
        std::int32_t unitId = 0;
        bool utf8Text = false;
        std::int32_t portCount = 0;
        ZRUPortEntry ports[MaxPorts];
        std::vector<ZRUEquipRecord> equipments;
        std::vector<ZRUSignalRecord> signalTable;
    };
    static bool ReadUnitId(TextFile& file, Staged& m);
    static bool ReadPorts(TextFile& file, Staged& m);
    static bool ReadEquipments(TextFile& file, Staged& m);
    static bool ReadSignals(TextFile& file, Staged& m);

    std::string loadError_;
    files::FileFailure loadFailure_;
};

// The one configuration model of the run; never deleted.
extern CConfig_ZRU ZRUConfig;
