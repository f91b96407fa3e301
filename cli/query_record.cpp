#include "query_record.h"

#include "json_out.h"
#include "time_stamp.h"

QJsonObject QueryRecord(const char* command, const CliRequest& request, ExitCode code, const char* result,
                        const QString& reason, const QJsonObject& answer) {
    QJsonObject o{{QStringLiteral("command"), QString::fromLatin1(command)},
                  {QStringLiteral("port"), JsonText(request.givenPorts.value(0))},
                  {QStringLiteral("device"), JsonText(request.ports.value(0))},
                  {QStringLiteral("result"), QString::fromLatin1(result)},
                  {QStringLiteral("exit_code"), int(code)},
                  {QStringLiteral("reason"), JsonText(code == ExitCode::Ok ? QString() : reason)},
                  {QStringLiteral("time"), NowWithOffset()}};
    for (auto it = answer.begin(); it != answer.end(); ++it) o.insert(it.key(), it.value());
    return o;
}
