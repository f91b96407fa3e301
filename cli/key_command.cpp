#include "key_command.h"

#include "cli_texts.h"
#include "console_out.h"
#include "key_block.h"
#include "key_loading.h"
#include "key_route.h"
#include "key_texts.h"
#include "link_question.h"
#include "query_record.h"
#include "report_lines.h"
#include "result_codes.h"
#include "wipe.h"

namespace {

// {"confirmed": true} once "Ключ записан" came; false when the key went out
// and no confirmation came; null when the key never went out. "refusal":
// why the settings or the key file were refused (key_refusal.h), else null.
QJsonObject KeyFields(ExitCode code, bool sent, KeyRefusal refusal = KeyRefusal::None) {
    if (code == ExitCode::Ok)
        return {{QStringLiteral("confirmed"), true},
                {QStringLiteral("text"), OpenLine(osKeyMFOk)},
                {QStringLiteral("refusal"), QJsonValue::Null}};
    QJsonObject fields = UnansweredFields(QStringLiteral("key"));
    if (sent) fields.insert(QStringLiteral("confirmed"), false);
    const std::string_view refusalCode = KeyRefusalCode(refusal);
    if (!refusalCode.empty())
        fields.insert(QStringLiteral("refusal"), QString::fromLatin1(refusalCode.data(), qsizetype(refusalCode.size())));
    return fields;
}

ExitCode Refuse(const CliRequest& request, const QString& why, KeyRefusal refusal) {
    PrintErr(why);
    if (request.json)
        PrintJson(QueryRecord("key", request, ExitCode::FileRefused, ResultCode(ExitCode::FileRefused), why,
                              KeyFields(ExitCode::FileRefused, false, refusal)));
    return ExitCode::FileRefused;
}

// The settings or the key file refused: the key layer's words, its code.
ExitCode Refuse(const CliRequest& request, const KeyRefusalFacts& refused) {
    return Refuse(request, QString::fromStdString(KeyRefusalText(refused)), refused.refusal);
}

} // namespace

ExitCode RunKey(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    // The settings and the file are checked before the port is touched.
    const KeySettingsResult settings = LoadDeploymentKeySettings();
    if (!settings.ok) return Refuse(request, settings.refused);
    KeyLoadResult loaded = LoadKeyFile(request.file, settings.settings);
    if (loaded.status != KeyLoadStatus::Ok) return Refuse(request, loaded.refused);
    KeyBlockResult block = BuildKeyBlock(loaded.heldKey.Text());
    loaded.heldKey.Wipe();
    if (block.status != KeyBlockStatus::Ok) { // a checked key file always gives a good block
        WipeBytes(block.block.data(), block.block.size());
        return Refuse(request, QString::fromUtf8(KeyBlockStatusText(block.status)), KeyRefusal::None);
    }

    // The same 17 bytes as "Прошить ключи"; the block is wiped as soon as they
    // left. A network line without TLS gets no key at all.
    KeyRouteCheck route;
    QString routeReason;
    const QuestionOutcome outcome = AskController(request.ports.value(0), interrupt, [&](LinkSession& session) {
        route = session.Link().AskKeyRoute();
        if (route.route != KeyRoute::Allowed) {
            // A network line without TLS: the key is not sent (exit 1, a key
            // write failed). Said at once; the same words for the record.
            routeReason = KeyInClearText(route);
            PrintErr(routeReason);
            return false;
        }
        session.AskKeyWrite(block.block, int(request.timeoutSeconds * 1000.0));
        WipeBytes(block.block.data(), block.block.size());
        return true;
    });
    WipeBytes(block.block.data(), block.block.size()); // the port did not open, or the key stayed
    if (route.route != KeyRoute::Allowed) {
        if (request.json)
            PrintJson(QueryRecord("key", request, ExitCode::Failed, KeyRouteCode(route.route), routeReason,
                                  KeyFields(ExitCode::Failed, false)));
        return ExitCode::Failed;
    }
    const ExitCode code = outcome.code;
    if (request.json)
        PrintJson(QueryRecord("key", request, code, outcome.result, outcome.reason, KeyFields(code, outcome.sent)));
    else if (code == ExitCode::Ok)
        PrintOut(OpenLine(osKeyMFOk)); // "Ключ записан"
    return code;
}
