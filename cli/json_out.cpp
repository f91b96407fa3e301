#include "json_out.h"

#include "console_out.h"

#include <QJsonDocument>

QJsonValue JsonText(const QString& text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

void PrintJson(const QJsonObject& object) {
    PrintOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}
