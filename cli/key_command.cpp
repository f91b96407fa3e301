#include "key_command.h"

#include "console_out.h"
#include "key_block.h"
#include "key_loading.h"
#include "key_texts.h"
#include "link_run.h"
#include "report_lines.h"
#include "wipe.h"

ExitCode RunKey(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    // The settings and the file are checked before the port is touched.
    const KeySettingsResult settings = LoadDeploymentKeySettings();
    if (!settings.ok) {
        PrintErr(QString::fromUtf8(settings.error));
        return ExitCode::FileRefused;
    }
    KeyLoadResult loaded = LoadKeyFile(request.file, settings.settings);
    if (loaded.status != KeyLoadStatus::Ok) {
        PrintErr(loaded.status == KeyLoadStatus::ReadFailed ? loaded.readError : KeyLoadMessage(loaded));
        return ExitCode::FileRefused;
    }
    KeyBlockResult block = BuildKeyBlock(loaded.heldKey.Text());
    loaded.heldKey.Wipe();
    if (block.status != KeyBlockStatus::Ok) { // a checked key file always gives a good block
        PrintErr(QString::fromUtf8(KeyBlockStatusText(block.status)));
        return ExitCode::FileRefused;
    }

    LinkRun run(request.ports.value(0), interrupt);
    if (const ExitCode opened = run.Open(); opened != ExitCode::Ok) {
        WipeBytes(block.block.data(), block.block.size());
        return opened;
    }
    run.Link().OnEvent = [&run](QObject*, const LinkEvent& event) {
        const auto* passage = std::get_if<PassageEvent>(&event);
        if (!passage || passage->OpenStatus != osKeyMFOk) return;
        PrintOut(OpenLine(osKeyMFOk)); // "Ключ записан"
        run.Finish(ExitCode::Ok);
    };
    // The same 17 bytes as "Прошить ключи".
    run.Link().WriteMifareKey(block.block);
    WipeBytes(block.block.data(), block.block.size());
    run.FinishAfter(request.timeoutSeconds, ExitCode::NoAnswer);
    const ExitCode code = run.Exec();
    if (code == ExitCode::NoAnswer) PrintErr(TurniketLine(tsNot));
    return code;
}
