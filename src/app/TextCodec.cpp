#include "app/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString DecodeFieldText(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder gb("GB18030");
    if (gb.isValid()) return gb.decode(bytes);
    return QString::fromLatin1(bytes.data(), bytes.size());
}

QByteArray EncodeFieldText(const QString& text) {
    QStringEncoder gb("GB18030");
    if (gb.isValid()) return gb.encode(text);
    return text.toLatin1();
}
