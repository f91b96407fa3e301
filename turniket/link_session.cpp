/*
 * Wraps one TTurniket link for a front end, forwarding each link event as sessionEvent and each
 * line change as a session event of its own. It tracks at most one outstanding question in
 * asking_: send writes the request, then answer settles it with a kind (answered, silent, line
 * lost or stalled) and emits answered. question_ counts questions so that a deferred failure
 * answer from an older question is dropped. A lost line starts the retry timer when reopen_ is
 * set, and TryReopen reopens the port either at once or through OpenEnded. Card reports are
 * answered after their event when AnswerCards turned that on.
 */
#include "link_session.h"

#include "card_answer.h"
#include "comport_texts.h"
#include "port_open.h"
#include "report_lines.h"

#include <functional>
#include <utility>

LinkSession::LinkSession(TInversStatus invers, QObject* parent)
    : QObject(parent), Turniket1_(new TTurniket(this)), askTimer_(new QTimer(this)), retry_(new QTimer(this)) {
    Turniket1_->setObjectName(QStringLiteral("Turniket1"));
    Turniket1_->SetInvers(invers);
    // All of the link's reports enter the session through onReport.
    Turniket1_->OnEvent = std::bind_front(&LinkSession::onReport, this);
    connect(Turniket1_, &TCustomComPort::LineOpened, this,
            [this](const QString& port) { emit sessionEvent(LineOpened{port}); });
    connect(Turniket1_, &TCustomComPort::LineLost, this, &LinkSession::onLineLost);
    connect(Turniket1_, &TCustomComPort::WriteFailed, this, [this](const QString& port) {
        stalled_ = true;
        emit sessionEvent(WriteStalled{port});
    });
    connect(Turniket1_, &TCustomComPort::OpenEnded, this, &LinkSession::onOpenEnded);
    askTimer_->setSingleShot(true);
    connect(askTimer_, &QTimer::timeout, this, [this] { answer(AnswerKind::Silent); });
    // The retry timer repeats until reopened stops it or Open, OpenAsync or Close does.
    connect(retry_, &QTimer::timeout, this, &LinkSession::TryReopen);
}

LinkSession::~LinkSession() { Turniket1_->Close(); }

std::optional<LinkOpenFailure> LinkSession::Open(const QString& port) {
    retry_->stop();
    reopening_ = false;
    EComPort::Reason reason = EComPort::Reason::Other;
    std::optional<QString> failure = OpenPortOrExplain(*Turniket1_, port, &reason);
    if (!failure) return std::nullopt;
    return LinkOpenFailure{reason, *failure};
}

std::optional<LinkOpenOutcome> LinkSession::OpenAsync(const QString& port) {
    retry_->stop();
    reopening_ = false;
    const PortOpenStart start = StartPortOpening(*Turniket1_, port);
    // An opening still under way has no outcome yet; it comes later through openEnded.
    if (start.opening) return std::nullopt;
    if (start.failure) return LinkOpenOutcome{port, LinkOpenFailure{start.reason, *start.failure}};
    return LinkOpenOutcome{port, std::nullopt};
}

void LinkSession::onOpenEnded(const QString& port, const std::optional<EComPort>& failure) {
    // exchange clears the flag, so only the one OpenEnded that follows a reopening attempt is
    // handled as a reopening.
    if (std::exchange(reopening_, false)) {
        // A reopening that failed is no news: the retry timer tries again.
        if (!failure) reopened(port);
        return;
    }
    if (failure)
        emit openEnded({port, LinkOpenFailure{failure->reason(), OpenFailureReason(*failure, port)}});
    else
        emit openEnded({port, std::nullopt});
}

void LinkSession::Close() {
    reopening_ = false;
    retry_->stop();
    askTimer_->stop();
    asking_.reset();
    // Bumping the counter drops any failure answer that send has already queued.
    ++question_;
    Turniket1_->Close();
}

void LinkSession::TryReopen() {
    // Why it does not open yet (still missing, busy, no access while the
    // system sets the new device up) is not news: the loss was told.
    if (Turniket1_->Opening()) return; // the last attempt runs on
    QString device = Turniket1_->Port();
    if (reopen_ && reopen_->locate) {
        const std::optional<QString> found = reopen_->locate();
        // No device found yet: the next retry tick looks again.
        if (!found) return;
        device = *found;
    }
    const PortOpenStart start = StartPortOpening(*Turniket1_, device);
    // An opening that runs on finishes in onOpenEnded, which must know it is a reopening.
    if (start.opening) {
        reopening_ = true;
        return;
    }
    if (!start.failure) reopened(device);
}

void LinkSession::reopened(const QString& port) {
    retry_->stop();
    emit sessionEvent(LineBack{port});
}

void LinkSession::AnswerCards(bool on, std::function<bool()> eraseMarks) {
    answerCards_ = on;
    eraseMarks_ = std::move(eraseMarks);
}

void LinkSession::onReport(QObject*, const LinkEvent& event) {
    emit sessionEvent(event);
    if (asking_ && answers(event)) {
        const auto* presence = std::get_if<ControlTurniket>(&event);
        // A presence poll that ran out (tsNot) settles the question as silent, not answered.
        answer(presence && presence->TurniketStatus != tsOk ? AnswerKind::Silent : AnswerKind::Answered, event);
    }
    // The grant goes out after the card's line.
    if (const auto* card = std::get_if<CardData>(&event); card && answerCards_)
        AnswerCard(*Turniket1_, card->Card, eraseMarks_ && eraseMarks_());
}

bool LinkSession::answers(const LinkEvent& event) const {
    switch (*asking_) {
    case LinkQuestion::Presence:
        return std::holds_alternative<ControlTurniket>(event); // tsNot: the poll timer ran out
    case LinkQuestion::Version:
        return std::holds_alternative<ControlVersion>(event);
    case LinkQuestion::Mode: {
        // Another report on the way is not the answer.
        const auto* report = std::get_if<ControlSend>(&event);
        return report && IsModeStatus(report->SendStatus);
    }
    case LinkQuestion::KeyWrite: {
        const auto* passage = std::get_if<ControlProxod>(&event);
        return passage && passage->OpenStatus == osKeyMFOk;
    }
    }
    return false;
}

void LinkSession::onLineLost(const QString& port) {
    emit sessionEvent(LineLost{port});
    answer(AnswerKind::LineLost);
    // Without reopen_ the line stays lost until the caller opens it again.
    if (reopen_) retry_->start(reopen_->retryPeriodMs);
}

void LinkSession::Ask(LinkQuestion question, int timeoutMs) {
    send(question, timeoutMs, [this, question] {
        switch (question) {
        case LinkQuestion::Presence: Turniket1_->PollTurniket(); break;
        case LinkQuestion::Version: Turniket1_->RequestVersion(); break;
        case LinkQuestion::Mode: Turniket1_->RequestMode(); break;
        case LinkQuestion::KeyWrite: break; // only with the key: AskKeyWrite
        }
    });
}

void LinkSession::AskKeyWrite(const std::array<std::uint8_t, 12>& key, int timeoutMs) {
    // The key is captured by reference: send calls write before it returns, while the key is still
    // alive.
    send(LinkQuestion::KeyWrite, timeoutMs, [this, &key] { Turniket1_->WriteMifareKey(key); });
}

void LinkSession::send(LinkQuestion question, int timeoutMs, const std::function<void()>& write) {
    askTimer_->stop();
    asking_ = question;
    const quint64 asked = ++question_;
    // Cleared so that only a WriteFailed raised during this write marks it stalled.
    stalled_ = false;
    if (Turniket1_->Connected()) {
        try {
            write();
        } catch (const std::exception&) {
            // told below: a stalled write by WriteFailed, anything else closed the port
        }
    }
    std::optional<AnswerKind> failed;
    if (stalled_)
        failed = AnswerKind::LineStalled;
    else if (!Turniket1_->Connected())
        failed = AnswerKind::LineLost;
    if (failed) {
        // The failure is told on the next turn of the event loop, and only if no later question,
        // answer or Close has changed question_ meanwhile.
        QTimer::singleShot(0, this, [this, asked, kind = *failed] {
            if (asked == question_) answer(kind);
        });
        return;
    }
    // A presence question has no timer here: the link's own poll timer reports tsNot, which
    // settles it.
    if (question != LinkQuestion::Presence) askTimer_->start(timeoutMs);
}

void LinkSession::answer(AnswerKind kind, const LinkEvent& report) {
    // With no question outstanding, a late timeout or a second answer does nothing.
    if (!asking_) return;
    const LinkAnswer outcome{*asking_, kind, report};
    asking_.reset();
    askTimer_->stop();
    ++question_;
    emit answered(outcome);
}
