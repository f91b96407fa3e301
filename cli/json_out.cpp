#include "json_out.h"

#include "console_out.h"

#include <QJsonDocument>

QJsonValue JsonText(const QString& text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

QByteArray JsonLine(const QJsonDocument& document) {
    const QByteArray compact = document.toJson(QJsonDocument::Compact);
    // QJsonDocument escapes C0 only; DEL and C1 (U+0080..U+009F) are escaped
    // here, so that the value stays exact and no terminal takes them as
    // control sequences. In compact JSON they can only stand in a string.
    QByteArray out;
    out.reserve(compact.size());
    for (qsizetype i = 0; i < compact.size(); ++i) {
        const auto b = uchar(compact.at(i));
        if (b == 0x7F) {
            out += "\\u007f";
        } else if (b == 0xC2 && i + 1 < compact.size() && uchar(compact.at(i + 1)) < 0xA0) {
            out += "\\u00" + QByteArray::number(uchar(compact.at(i + 1)), 16);
            ++i;
        } else {
            out += char(b);
        }
    }
    return out;
}

void PrintJson(const QJsonObject& object) { PrintOut(QString::fromUtf8(JsonLine(QJsonDocument(object)))); }
