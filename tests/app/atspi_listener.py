#!/usr/bin/python3
"""Records every AT-SPI event on the session's accessibility bus to a file.

One line per event, tab-separated: the event's type, its detail1 and
detail2, its any_data, and the source's role, name, description and text
(each with tabs and newlines escaped). Writes "READY" to the file once it
listens; each line is flushed at once, so that the test reading the file
sees every event that has come. Ends on SIGTERM.

Usage: atspi_listener.py EVENTS_FILE
"""
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Every kind the registry sends: object:text-changed:insert and :delete,
# object:property-change:accessible-name and -description, and the rest.
EVENT_KINDS = ["object:", "window:", "focus:", "document:", "mouse:", "terminal:"]


def clean(value):
    text = "" if value is None else str(value)
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def source_text(source):
    role = name = description = text = ""
    if source is None:
        return role, name, description, text
    try:
        role = source.get_role_name()
    except Exception:  # the source may have gone
        pass
    try:
        name = source.get_name()
    except Exception:
        pass
    try:
        description = source.get_description()
    except Exception:
        pass
    try:
        if source.is_text():
            text = Atspi.Text.get_text(source, 0, -1)
    except Exception:
        pass
    return role, name, description, text


def main():
    out = open(sys.argv[1], "a", encoding="utf-8", buffering=1)
    Atspi.set_timeout(2000, 20000)

    def on_event(event):
        role, name, description, text = source_text(event.source)
        data = event.any_data
        if isinstance(data, Atspi.Accessible):
            # A child or a relation: what it says, not where it lives (an
            # address would put random hex into the file).
            data = "accessible: " + " / ".join(source_text(data))
        fields = [event.type, event.detail1, event.detail2, data, role, name, description, text]
        out.write("\t".join(clean(f) for f in fields) + "\n")

    listener = Atspi.EventListener.new(on_event)
    for kind in EVENT_KINDS:
        listener.register(kind)
    # A Python handler would wait for the main loop to give Python control.
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, lambda *_: (Atspi.event_quit(), False)[1])
    out.write("READY\n")
    Atspi.event_main()


if __name__ == "__main__":
    main()
