// Byte-level facts about the two encodings that device and file texts come
// in, for code that keeps texts as bytes (the devices layer works in bytes;
// the conversion to and from text is app/TextCodec.h, where bytes meet a
// window).
//
// The rule: bytes from a device, a driver library or a field of a device's
// file are GB18030. Only a whole text file may be UTF-8 instead (a
// "config.txt" edited on a newer system), and the whole file decides:
// IsWholeFileUtf8 of all its bytes, the one place the rule is stated. A
// single field is never tested on its own: many GB18030 words (状态 is
// D7 B4 CC AC) are also valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when every byte of bytes belongs to a well-formed UTF-8 sequence (no
// overlong forms, surrogates or code points above U+10FFFF). Empty and
// pure-ASCII texts are UTF-8.
bool IsWholeUtf8(std::string_view bytes);

// The whole-file test: a text file is UTF-8 when it starts with the UTF-8
// mark (EF BB BF) and the rest is valid UTF-8 (a mark in front of bytes that
// are not is an editor's, before a GB18030 file), or when all of it is valid UTF-8 and every non-ASCII
// character it decodes to is one that Chinese text uses: CJK ideographs and
// their extensions and compatibility forms, radicals, CJK symbols and
// punctuation, bopomofo, enclosed CJK letters, full-width and small forms,
// general punctuation (such as "—" and "…"), the middle dot "·", and the
// symbols a Chinese text sets beside them (℃, ①, arrows, box drawing, ★).
// Otherwise it is GB18030. Validity alone does not decide: a short GB18030
// file is often valid UTF-8 by chance, and it then decodes to characters
// no Chinese text holds (状态 to Hebrew and a combining mark).
bool IsWholeFileUtf8(std::string_view bytes);

// The length of bytes without a GB18030 character that the end cuts off (a
// lone lead byte, or two or three bytes of a four-byte character).
std::size_t Gb18030CompleteLength(std::string_view bytes);

// The longest prefix of bytes, at most limit bytes long, that does not end
// inside a character: GB18030 (two-byte characters, and four-byte ones whose
// second byte is a digit) or, when utf8, UTF-8.
std::size_t WholeCharacterPrefix(std::string_view bytes, std::size_t limit, bool utf8);

// Raw device bytes as a box may show them, whatever they are: printable ASCII
// as it stands, a CR as the box's line break, every other byte (control
// characters, the backslash, and every byte of a GB18030 or other non-ASCII
// character, since a cut or garbled answer need not decode) as \xHH. The
// result is always valid UTF-8.
std::string PrintableBytes(std::string_view bytes);
