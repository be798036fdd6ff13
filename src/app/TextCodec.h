// Where bytes meet a window: text files of the system's formats and texts
// from devices and driver libraries are in the Chinese ANSI code page, though
// a file written on a newer system may be UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// UTF-8 when the bytes are valid UTF-8, else GB18030.
QString DecodeFieldText(QByteArrayView bytes);
// GB18030, so files stay exchangeable with the devices and with files already
// in the field.
QByteArray EncodeFieldText(const QString& text);
