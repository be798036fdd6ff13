// BuildCommDCB: the settings text of a port, "9600,N,8,1" or
// "baud=9600 parity=N data=8 stop=1".
#include "platform/handle_table.h"
#include "platform/text_util.h"

#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace win {
namespace {

using detail::Trim;

// At most nine digits, so the value stays below 1000000000 and cannot overflow a DWORD. A sign, a
// blank or a rate of 0 fails, so "9600" gives 9600 but "" and "0" fail.
bool ParseBaud(std::string_view s, DWORD* baud) {
    if (s.empty() || s.size() > 9) return false;
    DWORD v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<DWORD>(c - '0');
    }
    if (v == 0) return false;
    *baud = v;
    return true;
}

// Exactly one letter in either case, so "n" gives NOPARITY but "none" fails.
bool ParseParity(std::string_view s, BYTE* parity) {
    if (s.size() != 1) return false;
    switch (std::toupper(static_cast<unsigned char>(s[0]))) {
    case 'N':
        *parity = NOPARITY;
        return true;
    case 'O':
        *parity = ODDPARITY;
        return true;
    case 'E':
        *parity = EVENPARITY;
        return true;
    case 'M':
        *parity = MARKPARITY;
        return true;
    case 'S':
        *parity = SPACEPARITY;
        return true;
    default:
        return false;
    }
}

// A single digit from 5 to 8, stored as that many data bits.
bool ParseData(std::string_view s, BYTE* data) {
    if (s.size() != 1 || s[0] < '5' || s[0] > '8') return false;
    *data = static_cast<BYTE>(s[0] - '0');
    return true;
}

// Only the exact texts "1", "1.5" and "2" are accepted; "1.0" or " 1" fails.
bool ParseStop(std::string_view s, BYTE* stop) {
    if (s == "1")
        *stop = ONESTOPBIT;
    else if (s == "1.5")
        *stop = ONE5STOPBITS;
    else if (s == "2")
        *stop = TWOSTOPBITS;
    else
        return false;
    return true;
}

// Accepts "on" or "off" in any case and writes 1 or 0.
bool ParseOnOff(std::string_view s, DWORD* flag) {
    std::string v(s);
    for (auto& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "on")
        *flag = 1;
    else if (v == "off")
        *flag = 0;
    else
        return false;
    return true;
}

void ApplyParity(DCB& d, BYTE parity) {
    d.Parity = parity;
    // Keeps fParity in step with Parity: NOPARITY clears the parity check, and every other mode
    // sets it.
    d.fParity = parity != NOPARITY;
}

// "baud,parity,data,stop": all four fields, nothing more.
bool ParseCommaForm(std::string_view text, DCB& d) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // Each comma ends a field, and the text after the last comma is one more field. So
        // "9600,N,8,1," gives five fields and fails, and "9600, n, 8, 1" passes because each field
        // is trimmed.
        fields.push_back(
            Trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 4) return false;
    BYTE parity;
    if (!ParseBaud(fields[0], &d.BaudRate) || !ParseParity(fields[1], &parity) ||
        !ParseData(fields[2], &d.ByteSize) || !ParseStop(fields[3], &d.StopBits))
        return false;
    // Parity is applied only after all four fields have parsed, so fParity is set together with
    // Parity.
    ApplyParity(d, parity);
    return true;
}

// "baud=9600 parity=N data=8 stop=1" with the optional switches xon, dtr,
// rts, octs, odsr and idsr; baud is required, every key at most once.
bool ParseKeyForm(std::string_view text, DCB& d) {
    // Items are separated by whitespace, and each must hold '=' inside it. "baud = 9600" therefore
    // splits into "baud", "=" and "9600" and fails on the first item.
    bool seenBaud = false;
    std::vector<std::string> seen;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size()) break;
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        std::string_view item = text.substr(i, end - i);
        i = end;
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) return false;
        std::string key(item.substr(0, eq));
        for (auto& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = item.substr(eq + 1);
        // Keys are compared after lowering their case, so "Baud=9600 baud=4800" fails as a
        // repeated key.
        for (const auto& k : seen)
            if (k == key) return false;
        seen.push_back(key);
        if (key == "baud") {
            if (!ParseBaud(value, &d.BaudRate)) return false;
            seenBaud = true;
        } else if (key == "parity") {
            BYTE parity;
            if (!ParseParity(value, &parity)) return false;
            ApplyParity(d, parity);
        } else if (key == "data") {
            if (!ParseData(value, &d.ByteSize)) return false;
        } else if (key == "stop") {
            if (!ParseStop(value, &d.StopBits)) return false;
        } else if (key == "xon") {
            DWORD on;
            if (!ParseOnOff(value, &on)) return false;
            // One xon switch sets both outgoing and incoming XON/XOFF flow control.
            d.fOutX = d.fInX = on;
        } else if (key == "octs") {
            if (!ParseOnOff(value, &d.fOutxCtsFlow)) return false;
        } else if (key == "odsr") {
            if (!ParseOnOff(value, &d.fOutxDsrFlow)) return false;
        } else if (key == "idsr") {
            if (!ParseOnOff(value, &d.fDsrSensitivity)) return false;
        } else if (key == "dtr" || key == "rts") {
            std::string v(value);
            for (auto& c : v)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // dtr and rts take on, off or hs, stored as 1, 0 or 2.
            DWORD& field = key == "dtr" ? d.fDtrControl : d.fRtsControl;
            if (v == "on")
                field = 1;
            else if (v == "off")
                field = 0;
            else if (v == "hs")
                field = 2;
            else
                return false;
        } else {
            // An unknown key fails the whole text.
            return false;
        }
    }
    // Text without baud fails even when every other item parsed, so "parity=N" alone is refused.
    return seenBaud;
}

} // namespace

BOOL BuildCommDCB(const char* settings, DCB* dcb) {
    // A null settings text or a null DCB fails with EINVAL.
    if (!settings || !dcb) return detail::Fail(EINVAL, FALSE);
    std::string_view text = Trim(settings);
    DCB d = *dcb; // the caller's DCB changes only when the whole text is good
    // Any '=' anywhere selects the key form, so "9600,N,8,1 xon=on" fails on its first item, which
    // has no '='. In the key form, fields that are not named keep the caller's values.
    bool ok = text.find('=') != std::string_view::npos ? ParseKeyForm(text, d) : ParseCommaForm(text, d);
    if (!ok) return detail::Fail(EINVAL, FALSE);
    *dcb = d;
    // On success the thread's last error is cleared to 0.
    return detail::Ok(TRUE);
}

} // namespace win
