// The JSON that turnstile-cli writes for scripts: one object on one line of
// stdout, UTF-8, flushed at once. A value that is missing is null, never "",
// so that a script can tell "not known" from "known to be empty".
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The text, or null when it is empty.
QJsonValue JsonText(const QString& text);

// The document as one line: compact, with every control character escaped.
QByteArray JsonLine(const QJsonDocument& document);

// The object on one line of stdout.
void PrintJson(const QJsonObject& object);
