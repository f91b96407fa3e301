#include "key_command.h"

#include "console_out.h"
#include "json_out.h"
#include "key_block.h"
#include "key_loading.h"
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

} // namespace

ExitCode RunKey(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    // The settings and the file are checked before the port is touched.
    const KeySettingsResult settings = LoadDeploymentKeySettings();
    if (!settings.ok) return Refuse(request, QString::fromUtf8(settings.error), settings.refusal);
    KeyLoadResult loaded = LoadKeyFile(request.file, settings.settings);
    if (loaded.status != KeyLoadStatus::Ok)
        return Refuse(request, loaded.status == KeyLoadStatus::ReadFailed ? loaded.readError : KeyLoadMessage(loaded),
                      loaded.refusal);
    KeyBlockResult block = BuildKeyBlock(loaded.heldKey.Text());
    loaded.heldKey.Wipe();
    if (block.status != KeyBlockStatus::Ok) { // a checked key file always gives a good block
        WipeBytes(block.block.data(), block.block.size());
        return Refuse(request, QString::fromUtf8(KeyBlockStatusText(block.status)), KeyRefusal::None);
    }

    // The same 17 bytes as "Прошить ключи"; the block is wiped as soon as they left.
    const QuestionOutcome outcome = AskController(request.ports.value(0), interrupt, [&](LinkSession& session) {
        session.AskKeyWrite(block.block, int(request.timeoutSeconds * 1000.0));
        WipeBytes(block.block.data(), block.block.size());
    });
    WipeBytes(block.block.data(), block.block.size()); // the port did not open
    const ExitCode code = outcome.code;
    if (request.json)
        PrintJson(QueryRecord("key", request, code, outcome.result, outcome.reason, KeyFields(code, outcome.sent)));
    else if (code == ExitCode::Ok)
        PrintOut(OpenLine(osKeyMFOk)); // "Ключ записан"
    return code;
}
