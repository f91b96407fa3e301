#!/usr/bin/env python3
"""The trace page used as a person would: headless Chromium driven over its
DevTools pipe (file descriptors 3 and 4, nothing on the network) presses
keys, clicks a mark and a row, types into the search and zooms; after each
step the page's state is read back. Prints one line per step; exit 1 on the
first that does not hold.

    page_by_hand.py CHROMIUM PAGE REFUSED_PORT SILENT_PORT WRONG_PORT
"""
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile

chromium, page, refused_port, silent_port, wrong_port = sys.argv[1:6]


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp()
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()

        def pipes():  # Chrome reads commands on 3 and answers on 4
            high_r = fcntl.fcntl(to_r, fcntl.F_DUPFD, 10)  # out of the way of 3 and 4
            high_w = fcntl.fcntl(from_w, fcntl.F_DUPFD, 10)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
             "--window-size=1200,800", "about:blank"],
            preexec_fn=pipes, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]

    def read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_r, 65536)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and hasattr(self, "session"):
            message["sessionId"] = self.session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def wait_event(self, method):
        while True:
            for i, e in enumerate(self.events):
                if e.get("method") == method:
                    del self.events[i]
                    return e
            self.events.append(self.read_message())

    def js(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def key(self, key, code, vk, text=None):
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk})

    def click(self, x, y, to_x=None):
        self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        self.call("Input.dispatchMouseEvent", {"type": "mousePressed", "x": x, "y": y, "button": "left", "clickCount": 1})
        if to_x is not None:
            self.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": to_x, "y": y, "button": "left"})
            x = to_x
        self.call("Input.dispatchMouseEvent", {"type": "mouseReleased", "x": x, "y": y, "button": "left", "clickCount": 1})

    def centre(self, selector):
        return self.js("(function(){var e=document.querySelector(%s); e.scrollIntoView({block:'center'});"
                       "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()"
                       % json.dumps(selector))

    def close(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def check(what, ok, seen):
    print(("ok   " if ok else "FAIL ") + what + ": " + json.dumps(seen, ensure_ascii=False))
    if not ok:
        raise SystemExit(1)


b = Browser()
try:
    b.call("Page.enable")
    b.call("Page.navigate", {"url": "file://" + page})
    b.wait_event("Page.loadEventFired")
    check("the script ran", b.js("document.body.dataset.ready") == "1", b.js("document.body.dataset.ready"))

    # Tab reaches the first lane's first mark after the zoom buttons.
    focused = []
    for _ in range(8):
        b.key("Tab", "Tab", 9)
        focused.append(b.js("document.activeElement.tagName + '#' + document.activeElement.id"))
        if focused[-1].startswith("B#"):
            break
    check("Tab reaches a lane's mark", focused[-1] == "B#m0", focused)
    b.key("Tab", "Tab", 9)
    second = b.js("document.activeElement.closest('.lane').dataset.port")
    check("the next Tab is the next lane", second == refused_port, second)
    b.key("ArrowRight", "ArrowRight", 39)
    b.key("ArrowRight", "ArrowRight", 39)
    moved = b.js("document.activeElement.id")
    b.key("Enter", "Enter", 13, "\r")
    state = b.js("[document.querySelector('b.sel') && document.querySelector('b.sel').id,"
                 " document.querySelector('tr.sel') && document.querySelector('tr.sel').id,"
                 " document.getElementById('detail').textContent]")
    check("arrows move along the lane and Enter selects mark and row",
          state[0] == moved and state[1] == "r" + moved[1:] and refused_port + "  " in state[2], [moved] + state)

    # A click on the refused block's mark selects its row; the detail names the port.
    x, y = b.centre("b.refused")
    b.click(x, y)
    state = b.js("[document.querySelector('tr.sel').dataset.port, document.querySelector('tr.sel').dataset.kind,"
                 " document.getElementById('detail').textContent]")
    check("a click on a mark selects its row", state[0] == refused_port and state[1] == "refused"
          and (refused_port + "  << ND: data refused") in state[2] and "4E 44" in state[2], state)

    # A click on a row selects its mark.
    x, y = b.centre("tr[data-kind=wrong]")
    b.click(x, y)
    state = b.js("[document.querySelector('b.sel').className, document.querySelector('b.sel').closest('.lane').dataset.port,"
                 " document.getElementById('detail').textContent]")
    check("a click on a row selects its mark", state[0] == "wrong sel" and state[1] == wrong_port
          and wrong_port in state[2], state)
    # Down and up in the table move among the rows shown.
    b.key("ArrowDown", "ArrowDown", 40)
    below = b.js("document.activeElement.previousElementSibling.classList.contains('sel')")
    check("ArrowDown moves to the next row", below is True, below)

    # Typing in the search filters as one types.
    b.js("document.getElementById('fport').value = %s; document.getElementById('fport')"
         ".dispatchEvent(new Event('change'))" % json.dumps(silent_port))
    b.js("document.getElementById('fq').focus()")
    counts = []
    for text in ["no", " answer"]:
        b.call("Input.insertText", {"text": text})
        counts.append(b.js("document.getElementById('count').textContent"))
    shown = b.js("Array.prototype.filter.call(document.querySelectorAll('#rows tbody tr'), function (r) {"
                 " return !r.hidden; }).map(function (r) { return r.lastElementChild.textContent; })")
    check("the search narrows as one types", int(counts[0]) > int(counts[1]) == 1 and len(shown) == 1
          and shown[0].startswith("!! no answer to"), [counts, shown])
    check("the address keeps the filter", "q=no+answer" in b.js("location.hash"), b.js("location.hash"))

    # Zoom: + around the selection and - back; a drag across the lanes.
    b.js("document.querySelector('b.sel').focus()")
    b.key("+", "Equal", 187, "+")
    zoomed = b.js("document.querySelector('section.run').dataset.zoom")
    b.key("-", "Minus", 189, "-")
    back = b.js("document.querySelector('section.run').dataset.zoom")
    check("+ zooms in and - goes back", zoomed != "0.00-100.00" and back == "0.00-100.00", [zoomed, back])
    track = b.js("(function(){var t=document.querySelector('.lane .track'); t.scrollIntoView({block:'center'});"
                 "var r=t.querySelector('.inner').getBoundingClientRect(); return [r.left, r.width, r.top + 10];})()")
    b.click(track[0] + track[1] * 0.25, track[2], to_x=track[0] + track[1] * 0.5)
    dragged = b.js("document.querySelector('section.run').dataset.zoom")
    lo, hi = (float(v) for v in dragged.split("-"))
    check("a drag zooms into the stretch", abs(lo - 25) < 1 and abs(hi - 50) < 1, dragged)
    b.js("document.querySelector('button[data-zoom=whole]').click()")
    check("whole run", b.js("document.querySelector('section.run').dataset.zoom") == "0.00-100.00",
          b.js("document.querySelector('section.run').dataset.zoom"))
finally:
    b.close()
