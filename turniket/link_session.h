// One turnstile link held for a front end: the link (TTurniket) on one port,
// with the console's direction set once, one stream of typed events (the
// controller's reports and what happens to the line), questions with a typed
// answer under a time-out, and, when asked for, the reopening of a port that
// went away and the answer to every card. The window, and each turnstile-cli
// command that talks to the controller, hold the link through here; the
// loader's counterpart is LoaderSession.
#pragma once

#include "link_session_events.h"
#include "turniket.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// After a loss, the port is tried every retryPeriodMs until it opens. locate,
// when set, says where the port is now (a USB serial number may come back as
// another device; nullopt while it is not there); unset, the port is tried
// under the name it last had.
struct ReopenPolicy {
    static constexpr int kRetryPeriodMs = 1000;
    int retryPeriodMs = kRetryPeriodMs;
    std::function<std::optional<QString>()> locate;
};

class LinkSession : public QObject {
    Q_OBJECT
public:
    // The direction is the link's for the whole session.
    explicit LinkSession(TInversStatus invers = isInvers, QObject* parent = nullptr);
    ~LinkSession() override; // closes the port

    // Gives the link the port's name and opens it; an open port stays as it
    // is. Nothing when open.
    std::optional<LinkOpenFailure> Open(const QString& port);
    // The same without waiting for a network line. A local port opens, or
    // fails, at once: its outcome is returned, and nothing follows. For a
    // network name nullopt is returned, Opening() holds, and openEnded follows
    // once from the event loop, within the connect time-out (5 s).
    std::optional<LinkOpenOutcome> OpenAsync(const QString& port);
    bool Opening() const { return Turniket1_->Opening(); }
    // Also stops an opening under way (no openEnded follows), a reopening,
    // and drops a question under way (it gets no answer).
    void Close();
    bool Connected() const { return Turniket1_->Connected(); }
    // What is open, or was last open.
    QString Port() const { return Turniket1_->Port(); }

    // The link itself, for the direction and gate commands and its state.
    TTurniket& Link() { return *Turniket1_; }
    const TTurniket& Link() const { return *Turniket1_; }

    void SetReopen(ReopenPolicy policy) { reopen_ = std::move(policy); }
    // True from a loss until the reopen policy has the port open again.
    bool Reopening() const { return retry_->isActive(); }
    // One reopening attempt, as the retry timer makes it; on a network line
    // it runs on from the event loop, and no other starts meanwhile.
    void TryReopen();

    // When on, every card is answered with its grant right after its event
    // (the line is logged first); eraseMarks, read at each card, says whether
    // a card with marks gets "erase marks" instead.
    void AnswerCards(bool on, std::function<bool()> eraseMarks = {});

    // Sends the question and answers it once (answered): never inside Ask,
    // always from the event loop. Presence is timed by the link's own poll
    // timer (500 ms); the others by timeoutMs. One question at a time: a new
    // one replaces the one under way, which gets no answer.
    void Ask(LinkQuestion question, int timeoutMs);
    // KeyWrite: the 12 key bytes go out at once and are not kept.
    void AskKeyWrite(const std::array<std::uint8_t, 12>& key, int timeoutMs);
    bool Asking() const { return asking_.has_value(); }
    // The question's time-out, for a test that ticks it.
    QTimer* AskTimer() const { return askTimer_; }

signals:
    // Every report and every change of the line, in order. Direct: a report's
    // listener runs nested inside the parser, before the card's grant.
    void sessionEvent(const SessionEvent& event);
    // The outcome of the question asked.
    void answered(const LinkAnswer& answer);
    // The end of an OpenAsync that did not end at once.
    void openEnded(const LinkOpenOutcome& outcome);

private:
    void onReport(QObject* sender, const LinkEvent& event); // the link's OnEvent
    void onLineLost(const QString& port);
    void onOpenEnded(const QString& port, const std::optional<EComPort>& failure);
    void reopened(const QString& port);
    void send(LinkQuestion question, int timeoutMs, const std::function<void()>& write);
    void answer(AnswerKind kind, const LinkEvent& report = {});
    bool answers(const LinkEvent& event) const;

    TTurniket* Turniket1_;
    QTimer* askTimer_;
    QTimer* retry_;
    std::optional<ReopenPolicy> reopen_;
    std::optional<LinkQuestion> asking_;
    bool reopening_ = false; // the opening under way is the reopen policy's
    quint64 question_ = 0; // counts questions, so that a queued outcome of an old one is dropped
    bool stalled_ = false; // a write failed while the question went out
    bool answerCards_ = false;
    std::function<bool()> eraseMarks_;
};

Q_DECLARE_METATYPE(SessionEvent)
Q_DECLARE_METATYPE(LinkAnswer)
Q_DECLARE_METATYPE(LinkOpenOutcome)
