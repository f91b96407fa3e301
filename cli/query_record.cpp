/*
 * Builds the JSON record of a query command: the command, the port as given and the device it
 * leads to, the result code, the exit code, a reason only on failure, and the local time, with the
 * answer's fields laid over them. UnansweredFields gives the null fields a record carries until an
 * answer fills them. RefusedQueryRecord uses those fields to report a command refused before it
 * asked.
 */
#include "query_record.h"

#include "console_out.h"
#include "port_catalog.h"
#include "evidence_files.h"

QJsonObject QueryRecord(const char* command, const CliRequest& request, ExitCode code, const char* result,
                        const QString& reason, const QJsonObject& answer) {
    QJsonObject o{{QStringLiteral("command"), QString::fromLatin1(command)},
                  {QStringLiteral("port"), JsonText(request.givenPorts.value(0))},
                  {QStringLiteral("device"), JsonText(ResolvedDevice(request.ports.value(0)))},
                  {QStringLiteral("result"), QString::fromLatin1(result)},
                  {QStringLiteral("exit_code"), int(code)},
                  {QStringLiteral("reason"), JsonText(code == ExitCode::Ok ? QString() : reason)},
                  {QStringLiteral("time"), IsoTimeWithOffset(QDateTime::currentDateTime())}};
    // Answer fields are inserted last, so a key of the same name replaces the base one.
    for (auto it = answer.begin(); it != answer.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

QJsonObject UnansweredFields(const QString& command) {
    static const char* const kAnswerField[][2] = {
        {"poll", "present"}, {"version", "version"}, {"mode", "mode"}, {"key", "confirmed"}};
    const QJsonValue null(QJsonValue::Null);
    // Only poll, version, mode and key have answer fields. Key gets confirmed, text and a null
    // refusal; the others get their one field and text.
    for (const auto& [name, field] : kAnswerField) {
        if (command != QLatin1String(name)) continue;
        QJsonObject fields{{QString::fromLatin1(field), null}, {QStringLiteral("text"), null}};
        if (command == QLatin1String("key")) fields.insert(QStringLiteral("refusal"), null);
        return fields;
    }
    return {};
}

QJsonObject RefusedQueryRecord(const QString& command, const QString& givenPort, ExitCode code,
                               const QString& result, const QString& reason) {
    const QJsonObject fields = UnansweredFields(command);
    // A command with no answer fields gives an empty object instead of a record.
    if (fields.isEmpty()) return {};
    CliRequest request;
    if (!givenPort.isEmpty()) request.givenPorts << givenPort;
    // The Latin-1 bytes are held in locals so that the pointers passed to QueryRecord stay valid
    // through the call.
    const QByteArray name = command.toLatin1();
    const QByteArray resultName = result.toLatin1();
    return QueryRecord(name.constData(), request, code, resultName.constData(), reason, fields);
}
