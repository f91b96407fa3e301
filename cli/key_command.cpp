#include "key_command.h"

#include "cli_texts.h"
#include "console_out.h"
#include "json_out.h"
#include "key_block.h"
#include "key_loading.h"
#include "key_route.h"
#include "net_settings.h"
#include "key_texts.h"
#include "link_run.h"
#include "query_record.h"
#include "report_lines.h"
#include "result_codes.h"
#include "wipe.h"

namespace {

// {"confirmed": true} once "Ключ записан" came; false when the key went out
// and no confirmation came; null when the key never went out.
QJsonObject KeyFields(ExitCode code, bool sent) {
    if (code == ExitCode::Ok)
        return {{QStringLiteral("confirmed"), true}, {QStringLiteral("text"), OpenLine(osKeyMFOk)}};
    QJsonObject fields = UnansweredFields(QStringLiteral("key"));
    if (sent) fields.insert(QStringLiteral("confirmed"), false);
    return fields;
}

ExitCode Refuse(const CliRequest& request, const QString& why) {
    PrintErr(why);
    if (request.json)
        PrintJson(QueryRecord("key", request, ExitCode::FileRefused, ResultCode(ExitCode::FileRefused), why,
                              KeyFields(ExitCode::FileRefused, false)));
    return ExitCode::FileRefused;
}

// A network line without TLS: the key is not sent (exit 1, a key write failed).
ExitCode RefuseRoute(LinkRun& run, KeyRoute route) {
    if (route == KeyRoute::Allowed) return ExitCode::Ok;
    QString why = KeyInClearText(run.Link().Port());
    // The settings file's fault is named in its own words.
    if (route == KeyRoute::BadSettings) why += QLatin1Char('\n') + LoadNetworkSettings().error;
    run.Complain(why);
    return ExitCode::Failed;
}

} // namespace

ExitCode RunKey(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    // The settings and the file are checked before the port is touched.
    const KeySettingsResult settings = LoadDeploymentKeySettings();
    if (!settings.ok) return Refuse(request, QString::fromUtf8(settings.error));
    KeyLoadResult loaded = LoadKeyFile(request.file, settings.settings);
    if (loaded.status != KeyLoadStatus::Ok)
        return Refuse(request, loaded.status == KeyLoadStatus::ReadFailed ? loaded.readError : KeyLoadMessage(loaded));
    KeyBlockResult block = BuildKeyBlock(loaded.heldKey.Text());
    loaded.heldKey.Wipe();
    if (block.status != KeyBlockStatus::Ok) { // a checked key file always gives a good block
        WipeBytes(block.block.data(), block.block.size());
        return Refuse(request, QString::fromUtf8(KeyBlockStatusText(block.status)));
    }

    LinkRun run(request.ports.value(0), interrupt);
    bool sent = false;
    ExitCode code = run.Open();
    const KeyRoute route = code == ExitCode::Ok ? CheckKeyRoute(run.Link()) : KeyRoute::Allowed;
    if (route != KeyRoute::Allowed) code = RefuseRoute(run, route);
    if (code == ExitCode::Ok) {
        run.Link().OnEvent = [&run](QObject*, const LinkEvent& event) {
            const auto* passage = std::get_if<ControlProxod>(&event);
            if (passage && passage->OpenStatus == osKeyMFOk) run.Finish(ExitCode::Ok);
        };
        // The same 17 bytes as "Прошить ключи".
        run.Link().WriteMifareKey(block.block);
        code = run.CheckSent();
        sent = code == ExitCode::Ok;
    }
    WipeBytes(block.block.data(), block.block.size());
    if (sent) {
        run.FinishAfter(request.timeoutSeconds, ExitCode::NoAnswer);
        code = run.Exec();
        if (code == ExitCode::NoAnswer) run.Complain(TurniketLine(tsNot));
    }
    if (request.json)
        PrintJson(QueryRecord("key", request, code,
                              route != KeyRoute::Allowed ? KeyRouteCode(route) : run.ResultCode(code),
                              run.Reason(), KeyFields(code, sent)));
    else if (code == ExitCode::Ok)
        PrintOut(OpenLine(osKeyMFOk)); // "Ключ записан"
    return code;
}
