// The one rule for Chinese text at the device boundary. Every page, the
// driver-library host, the terminal and the file readers convert through
// these functions and nowhere else.
//
// - Bytes that come from a device, a driver library (DLLInfo, ReturnMessage,
//   callback texts) or a field of a device's file (names in "config.txt",
//   file names in the GUX unit's list) are GB18030, always: Gb18030ToText.
//   A short field is never tested for UTF-8: many GB18030 words are also
//   valid UTF-8 (状态 is D7 B4 CC AC) and would be shown garbled.
// - Bytes the tool sends to a device or a library, and the text files it
//   writes in the system's formats, are GB18030: TextToGb18030.
// - Only a whole text file may be either (a "config.txt" or a channel-name
//   file edited on a newer system): the whole file decides,
//   WholeTextFileToText. It is UTF-8 only when it starts with the UTF-8 mark,
//   or when it is valid UTF-8 and every non-ASCII character in it is one
//   that Chinese text uses (ideographs, CJK and full-width punctuation,
//   general punctuation); otherwise GB18030. The ranges are listed once, at
//   IsWholeFileUtf8 in devices/TextBytes.h. A field cut from such a file follows the file:
//   TextFileFieldToText with what the whole file was (the devices layer keeps
//   its texts as bytes and records that, see devices/TextBytes.h).
// - File names cross the boundary converted: a name from a device becomes
//   UTF-8 on disk only when it converts cleanly; a local name sent to a
//   device becomes GB18030 and must fit the device's field.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

// GB18030 bytes -> text. A broken double byte or a lone lead byte at the end
// shows as U+FFFD; *clean (when given) tells whether every byte converted.
QString Gb18030ToText(QByteArrayView bytes, bool* clean = nullptr);
// A fixed-width text field of a device's answer (a sampler or company name,
// a telephone number): it ends at its first NUL, else fills its width.
QString DeviceFieldToText(const void* field, std::size_t width);
// Text -> GB18030 bytes. *clean (when given) is false when some character had
// no GB18030 form (a lone surrogate) or the text already held U+FFFD (a name
// that was itself garbled on its way in).
QByteArray TextToGb18030(const QString& text, bool* clean = nullptr);

// A whole text file: UTF-8 when IsWholeFileUtf8 says so, else GB18030; a
// leading UTF-8 mark dropped either way.
QString WholeTextFileToText(QByteArrayView wholeFile);
// A field of a text file whose encoding the whole file decided.
QString TextFileFieldToText(QByteArrayView field, bool wholeFileIsUtf8);
