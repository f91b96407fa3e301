// One question to the controller for a turnstile-cli command (poll, version,
// mode, key): a LinkSession opened on the port, the question asked, the
// event loop run until the answer, the line's end or Ctrl-C, and the port
// closed. What went wrong is printed on stderr and kept for the JSON record.
#pragma once

#include "exit_codes.h"
#include "link_session.h"

#include <QString>

#include <functional>

namespace cli_os {
class InterruptWatcher;
}

struct QuestionOutcome {
    ExitCode code = ExitCode::Ok;
    const char* result = "ok"; // the stable result code
    QString reason;            // as printed on stderr; empty when ok
    LinkAnswer answer;         // the answering report when code is Ok
    bool sent = false;         // the question's bytes left
};

// `ask` puts the question to the open session (Ask or AskKeyWrite) and
// returns true; false when it asked nothing (its caller says why), and the
// port is closed at once with code Failed.
QuestionOutcome AskController(const QString& port, cli_os::InterruptWatcher& interrupt,
                              const std::function<bool(LinkSession&)>& ask);
