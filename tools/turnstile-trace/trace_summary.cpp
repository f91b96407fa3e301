/*
 * Gathers one port's figures from its timeline items, which Take receives in order. A loading is
 * held open in loading_ from the program's loader start until its end message, a line fault, a
 * hand-over or close, or Finish. loadingAnswered_ and lastRefusal_ decide how a loading cut by
 * hand-over or close ended. Finish moves the figures out, so it is the builder's last call.
 */
#include "trace_summary.h"

#include <algorithm>
#include <utility>

ReportKind KindOf(const LinkEvent& event) {
    ReportKind kind;
    // alternative is the LinkEvent's index, which ReportKindName reads by number, so the order of
    // the alternatives matters. Kinds without a status keep 0.
    kind.alternative = int(event.index());
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ControlProxod>) kind.status = e.OpenStatus;
            if constexpr (std::is_same_v<E, ControlReader>) kind.status = e.ReaderStatus;
            if constexpr (std::is_same_v<E, ControlSend>) kind.status = e.SendStatus;
            if constexpr (std::is_same_v<E, ControlTurniket>) kind.status = e.TurniketStatus;
        },
        event);
    return kind;
}

SummaryBuilder::SummaryBuilder(std::string port, int run) {
    figures_.port = std::move(port);
    figures_.run = run;
}

void SummaryBuilder::EndLoading(LoadingFigures::End end, double ms) {
    // Without an open loading this does nothing. Resetting after the copy means each loading is
    // recorded once.
    if (!loading_) return;
    loading_->end = end;
    loading_->endMs = ms;
    figures_.loadings.push_back(*loading_);
    loading_.reset();
}

void SummaryBuilder::Take(const TimelineItem& item) {
    // The first item seeds firstMs so the default 0 does not win the minimum: items from 1200 and
    // 900 give 900, not 0.
    if (!any_) figures_.firstMs = item.firstMs;
    any_ = true;
    figures_.firstMs = std::min(figures_.firstMs, item.firstMs);
    figures_.lastMs = std::max(figures_.lastMs, item.ms);

    switch (item.kind) {
    case ItemKind::Sent:
        figures_.bytesSent += item.bytes.size();
        ++figures_.messagesSent;
        if (item.sent == SentKind::GrantEntry || item.sent == SentKind::GrantExit) ++figures_.grants;
        // A second start while a loading is open does not restart it.
        if (item.sent == SentKind::LoaderStart && !loading_) {
            loading_ = LoadingFigures{};
            loading_->startMs = item.ms;
            loadingAnswered_ = false;
            lastRefusal_.reset();
        }
        if (item.sent == SentKind::LoaderEnd && loading_) EndLoading(LoadingFigures::End::Finished, item.ms);
        break;
    case ItemKind::Received:
        figures_.bytesReceived += item.bytes.size();
        if (item.link) {
            ++figures_.reports[KindOf(*item.link)];
            if (std::holds_alternative<CardData>(*item.link)) ++figures_.cards;
            if (const auto* v = std::get_if<ControlVersion>(&*item.link)) figures_.lastVersion = v->Ver;
        }
        if (item.loader) {
            loadingAnswered_ = true;
            ++figures_.loaderAnswers[*item.loader];
            // lastRefusal_ is set only when the latest loader answer is a refusal; any other
            // answer clears it.
            switch (*item.loader) {
            case LoaderAnswer::HeadRefused:
            case LoaderAnswer::DataRefused:
            case LoaderAnswer::WriteRefused:
                ++figures_.refusals;
                lastRefusal_ = *item.loader;
                break;
            case LoaderAnswer::Written:
                lastRefusal_.reset();
                // blocksConfirmed takes the answer's count rather than adding to it.
                if (loading_) loading_->blocksConfirmed = item.confirmed;
                break;
            default:
                lastRefusal_.reset();
                break;
            }
        }
        break;
    case ItemKind::Unrecognised:
        figures_.bytesReceived += item.bytes.size();
        figures_.unrecognisedBytes += item.bytes.size();
        break;
    case ItemKind::LineEvent:
        switch (item.lineEvent) {
        case LineEventKind::OpenFailed:
            figures_.faults.push_back(item);
            break;
        case LineEventKind::Lost:
            figures_.faults.push_back(item);
            EndLoading(LoadingFigures::End::LineLost, item.ms);
            break;
        case LineEventKind::WriteTimeout:
        case LineEventKind::WriteFailed:
            figures_.faults.push_back(item);
            EndLoading(LoadingFigures::End::LineStalled, item.ms);
            break;
        case LineEventKind::HandedToLink:
        case LineEventKind::Closed:
            // A hand-over or close ends an open loading as Refused when the last answer refused,
            // as Stopped when any answer came, and as BootLoaderSilent otherwise.
            if (loading_) {
                const auto end = lastRefusal_     ? LoadingFigures::End::Refused
                                 : loadingAnswered_ ? LoadingFigures::End::Stopped
                                                    : LoadingFigures::End::BootLoaderSilent;
                if (lastRefusal_) loading_->refusal = *lastRefusal_;
                EndLoading(end, item.ms);
            }
            break;
        default:
            break;
        }
        break;
    case ItemKind::NoAnswer:
        ++figures_.unanswered[item.sent];
        break;
    case ItemKind::Silence:
        // The strict comparison keeps the earliest of equal silences.
        if (item.silenceMs > figures_.longestSilenceMs) {
            figures_.longestSilenceMs = item.silenceMs;
            figures_.longestSilenceAtMs = item.firstMs;
        }
        break;
    }
}

PortFigures SummaryBuilder::Finish() {
    // A loading still open at the port's end is closed as Running at the last item's time.
    EndLoading(LoadingFigures::End::Running, figures_.lastMs);
    return std::move(figures_);
}
