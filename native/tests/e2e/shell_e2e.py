"""End-to-end tests of the shell around the page: a second start of the program (its link, the
window, the single-instance socket and who may use it), the link-click rule of the injected
script, and the plugin commands the page is granted (standard library)."""

import json
import os
import platform
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from host_case import (HOST, HostCase, hosts_in_this_namespace, kelo_webdriver,  # noqa: E402
                       main, opened_urls, scaled, wait_for_a_later_opening, wait_until)

HERE = os.path.dirname(__file__)
FIXTURES = os.path.join(HERE, "fixtures")
GRANTED = os.path.join(HERE, "..", "context", "fixtures", "allowed-commands.txt")
IDENTIFIER = "chat.kelo.app"  # the test build's application identifier
NOBODY = 65534

# The suite's host has no runtime folder, so it listens on the abstract name, which every user of
# the machine can reach: the peer checks are seen there. The other suites' hosts, and the starts
# below that get a folder, use a socket file in it.
os.environ.pop("XDG_RUNTIME_DIR", None)


def abstract_address(uid):
    return "\0" + IDENTIFIER + "-sim-" + str(uid)


def forwarded_start(directory, arguments):
    """A second start's message: each field with its length (big-endian u32), the whole too."""
    body = b"".join(struct.pack(">I", len(field)) + field
                    for field in [directory.encode(), *(a.encode() for a in arguments)])
    return struct.pack(">I", len(body)) + body


def as_user(uid, command):
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", *command]


def windows_of(pid):
    """The X windows titled "kelo chat" of process `pid` (mapped or not)."""
    found = subprocess.run(["xdotool", "search", "--name", "^kelo chat$"], capture_output=True,
                           text=True).stdout.split()
    owned = []
    for window in found:
        owner = subprocess.run(["xprop", "-id", window, "_NET_WM_PID"], capture_output=True,
                               text=True).stdout
        if owner.strip().endswith(f"= {pid}"):
            owned.append(int(window))
    return owned


def active_window():
    shown = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True,
                           text=True).stdout
    match = re.search(r"window id # (0x[0-9a-f]+)", shown)
    return int(match.group(1), 16) if match else None


def is_minimised(window):
    state = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], capture_output=True,
                           text=True).stdout
    return "_NET_WM_STATE_HIDDEN" in state


class ExtraHost:
    """A host started beside the suite's (not through WebDriver), as `uid`, with a home and XDG
    folders of its own; `runtime` False leaves it without a runtime folder."""

    def __init__(self, arguments=(), uid=0, runtime=True, before_start=None):
        self.folder = tempfile.mkdtemp(prefix="kelo-extra-", dir="/tmp")
        os.chmod(self.folder, 0o755)
        self.env = {"DISPLAY": os.environ["DISPLAY"], "PATH": os.environ["PATH"]}
        for variable, name in [("HOME", "home"), ("XDG_DATA_HOME", "data"),
                               ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                               ("XDG_RUNTIME_DIR", "runtime")]:
            if name == "runtime" and not runtime:
                continue
            self.env[variable] = os.path.join(self.folder, name)
            os.mkdir(self.env[variable], 0o700)
            os.chown(self.env[variable], uid, uid)
        if before_start:
            before_start(self)
        command = [HOST, *arguments]
        self.process = subprocess.Popen(as_user(uid, command) if uid else command, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def socket_path(self):
        return os.path.join(self.env["XDG_RUNTIME_DIR"], IDENTIFIER + "-sim")

    def wait_for_window(self):
        return wait_until(lambda: self.process.poll() is None and windows_of(self.process.pid),
                          40, "the extra host's window")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)
        shutil.rmtree(self.folder, ignore_errors=True)


class SecondStart(HostCase):
    channel = 70

    def setUp(self):
        self.session.execute(kelo_webdriver.COLLECT_SCRIPT)
        SecondStart.channel += 1
        self.listened = self.invoke("plugin:event|listen", {
            "event": "deep-link://new-url", "target": {"kind": "Any"},
            "handler": {"__channel": self.channel}})
        self.assertEqual(self.listened["status"], 200)

    def tearDown(self):
        self.invoke("plugin:event|unlisten", {"event": "deep-link://new-url",
                                              "eventId": self.listened["json"]})

    def delivered_links(self):
        collected = self.session.execute(f"return window.__keloCollected[{self.channel}] || []")
        return [entry["message"]["payload"] for entry in collected]

    def test_a_later_link_reaches_the_page_and_becomes_the_current_one(self):
        self.assertEqual(self.invoke("plugin:deep-link|get_current"),
                         {"status": 200, "json": None})
        # Only the first and the last start carry a link the page takes; once two links have
        # arrived, a third that should not have reached the page would be there with them.
        last = "kelochat://c/the-last-start"
        for arguments in [["kelochat://join/a|b"],
                          ["kelochat://c/a", "kelochat://c/b"],
                          ["--flag", "kelochat://c/after-an-option"],
                          ["https://kelo.chat/c/web"],
                          [],
                          [last]]:
            with self.subTest(arguments=arguments):
                started = time.monotonic()
                done = subprocess.run([HOST, *arguments], capture_output=True, timeout=scaled(30))
                self.assertEqual(done.returncode, 0)
                # Handed over at once, never after a deadline of its own.
                self.assertLess(time.monotonic() - started, scaled(10))
        wait_until(lambda: len(self.delivered_links()) >= 2, 20, "two forwarded links")
        self.assertCountEqual(self.delivered_links(), [["kelochat://join/a|b"], [last]])
        self.assertEqual(self.invoke("plugin:deep-link|get_current"),
                         {"status": 200, "json": [last]})

    def test_a_second_start_brings_the_window_forward(self):
        [window] = windows_of(self.host_pid)
        other = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "plain_window.py"),
                                  "kelo other window"], stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(other.stdout.readline().strip(), "ready")
            other_window = wait_until(lambda: subprocess.run(
                ["xdotool", "search", "--name", "^kelo other window$"], capture_output=True,
                text=True).stdout.split(), 10, "the other window")[0]
            subprocess.run(["xdotool", "windowminimize", "--sync", str(window)], check=True)
            subprocess.run(["xdotool", "windowactivate", "--sync", other_window], check=True)
            self.assertTrue(is_minimised(window))
            self.assertEqual(active_window(), int(other_window))
            self.assertEqual(subprocess.run([HOST], timeout=scaled(30)).returncode, 0)
            wait_until(lambda: active_window() == window, 10, "the window to come forward")
            self.assertFalse(is_minimised(window))
        finally:
            other.terminate()
            other.wait(5)

    def test_a_silent_peer_holds_nothing_up(self):
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            peer.connect(abstract_address(0))
            # A later start, whose connection the host takes in after the silent one's, is
            # served while that one is still connected and silent, and so is the page...
            link = "kelochat://c/after-a-silent-peer"
            self.assertEqual(subprocess.run([HOST, link], timeout=scaled(30)).returncode, 0)
            wait_until(lambda: [link] in self.delivered_links(), 10, "the later start's link")
            self.assertEqual(self.invoke("plugin:os|platform"), {"status": 200, "json": "linux"})
            peer.setblocking(False)
            with self.assertRaises(BlockingIOError):
                peer.recv(1)
            # ...which the host drops at its deadline.
            peer.settimeout(10)
            self.assertEqual(peer.recv(1), b"")
        finally:
            peer.close()
        # A peer that sends more than a message may hold is dropped as soon as it does.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as flood:
            flood.settimeout(10)
            flood.connect(abstract_address(0))
            try:
                flood.sendall(struct.pack(">I", 64 * 1024 - 4) + b"\xff" * (200 * 1024))
            except (BrokenPipeError, ConnectionResetError):
                pass
            try:
                self.assertEqual(flood.recv(1), b"")
            except ConnectionResetError:
                pass
        self.assertEqual(self.invoke("plugin:os|platform"), {"status": 200, "json": "linux"})

    def test_only_this_user_may_forward_a_start(self):
        message = forwarded_start("/", ["kelochat://c/forwarded"]).hex()
        sender = ["/usr/bin/python3", os.path.join(FIXTURES, "send_bytes.py"),
                  "@" + abstract_address(0)[1:], message]
        subprocess.run(as_user(NOBODY, sender), check=True, timeout=scaled(30))
        # The same start of this user's own, sent after: only it comes through.
        subprocess.run(sender, check=True, timeout=scaled(30))
        wait_until(self.delivered_links, 10, "the forwarded link")
        self.assertEqual(self.delivered_links(), [["kelochat://c/forwarded"]])

    def test_another_user_starts_an_instance_of_their_own(self):
        other = ExtraHost(["kelochat://c/theirs"], uid=NOBODY)
        try:
            other.wait_for_window()
            self.assertIsNone(other.process.poll())
            self.assertEqual(sorted(hosts_in_this_namespace()),
                             sorted([self.host_pid, other.process.pid]))
            self.assertTrue(windows_of(self.host_pid))
            self.assertEqual(self.delivered_links(), [])
        finally:
            other.stop()

    def test_a_start_never_hands_over_to_another_users_listener(self):
        # Someone else's listener squats the abstract name of another user.
        squatter = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        squatter.bind(abstract_address(NOBODY))
        squatter.listen(1)
        squatter.settimeout(15)
        other = ExtraHost(["kelochat://c/lost"], uid=NOBODY, runtime=False)
        try:
            connection, _ = squatter.accept()
            with connection:
                connection.settimeout(10)
                self.assertEqual(connection.recv(1), b"")  # it learnt nothing
            other.wait_for_window()
            self.assertIsNone(other.process.poll())
        finally:
            other.stop()
            squatter.close()

    def test_a_stale_socket_file_is_replaced(self):
        def leave_stale_socket(host):
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stale.bind(host.socket_path())
            stale.close()  # the file stays behind and refuses connections

        first = ExtraHost(before_start=leave_stale_socket)
        try:
            first.wait_for_window()
            self.assertEqual(os.stat(first.socket_path()).st_mode & 0o777, 0o600)
            # A second start with the same folders reaches the new listener and exits.
            done = subprocess.run([HOST, "kelochat://c/x"], env=first.env, timeout=scaled(30))
            self.assertEqual(done.returncode, 0)
            self.assertIsNone(first.process.poll())
        finally:
            first.stop()


def link_clicks():
    """(name, markup of the clicked element, its href, the click's modifiers, opened?)"""
    return [
        ("blank https", "a", "https://kelo.test/blank", {}, True),
        ("self https", "a self", "https://kelo.test/self", {}, False),
        ("ctrl", "a self", "https://kelo.test/ctrl", {"ctrlKey": True}, True),
        ("shift", "a self", "http://kelo.test/shift", {"shiftKey": True}, True),
        ("mailto", "a", "mailto:someone@kelo.test", {}, True),
        ("tel", "a", "tel:+15550100", {}, True),
        ("ftp", "a", "ftp://kelo.test/ftp", {}, False),
        ("middle button", "a", "https://kelo.test/middle", {"button": 1}, False),
        ("meta", "a", "https://kelo.test/meta", {"metaKey": True}, False),
        ("alt", "a", "https://kelo.test/alt", {"altKey": True}, False),
        ("cancelled by the page", "a cancelled", "https://kelo.test/cancelled", {}, False),
        ("on an element inside the link", "a span", "https://kelo.test/inner", {}, True),
        ("svg link", "svg", "https://kelo.test/svg", {}, True),
    ]


CLICK_SCRIPT = r"""
const [kind, href, init] = arguments;
const parts = kind.split(' ');
let link;
if (parts[0] === 'svg') {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  link = document.createElementNS('http://www.w3.org/2000/svg', 'a');
  link.setAttribute('href', href);
  link.setAttribute('target', '_blank');
  const text = document.createElementNS('http://www.w3.org/2000/svg', 'text');
  text.textContent = 'x';
  link.appendChild(text);
  svg.appendChild(link);
  document.body.appendChild(svg);
} else {
  link = document.createElement('a');
  link.href = href;
  link.target = parts.includes('self') ? '_self' : '_blank';
  link.textContent = 'x';
  document.body.appendChild(link);
}
if (parts.includes('cancelled')) link.addEventListener('click', (event) => event.preventDefault());
let target = link;
if (parts.includes('span')) {
  target = document.createElement('span');
  link.appendChild(target);
}
// After the rule's listener: keeps the web view from following any link, so that only the rule
// can open one.
const stop = (event) => event.preventDefault();
window.addEventListener('click', stop);
target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true,
                                               button: 0, ...init }));
window.removeEventListener('click', stop);
link.closest('svg')?.remove();
link.remove();
"""


class LinkClicks(HostCase):
    def test_link_clicks_go_to_the_system_handler_by_the_rule(self):
        for name, kind, href, init, opened in link_clicks():
            with self.subTest(name=name):
                self.session.execute(CLICK_SCRIPT, kind, href, init)
                if opened:
                    wait_until(lambda: href in opened_urls(), 10, href)  # noqa: B023
        # Whatever a click was to open came before a later link's opening.
        wait_for_a_later_opening(self.session)
        expected = [href for _, _, href, _, opened in link_clicks() if opened]
        self.assertEqual([url for url in opened_urls() if url in
                          {href for _, _, href, _, _ in link_clicks()}], expected)


def is_text(answer):
    return answer["status"] == 200 and isinstance(answer["json"], str)


def is_flag(answer):
    return answer["status"] == 200 and isinstance(answer["json"], bool)


def has_keys(*keys):
    return lambda answer: answer["status"] == 200 and sorted(answer["json"]) == sorted(keys)


def failure(text):
    return {"status": 400, "json": text}


def value(json_value):
    return {"status": 200, "json": json_value}


# The granted commands this platform serves, each with arguments and what it answers (a value or
# a predicate). Every other granted command answers that it is not supported.
SERVED = {
    "plugin:app|bundle_type": ({}, value("nsis")),
    "plugin:app|identifier": ({}, value(IDENTIFIER)),
    "plugin:app|name": ({}, value("kelo chat")),
    "plugin:app|shell_version": (
        {}, lambda a: a["status"] == 200 and re.fullmatch(r"\d+\.\d+\.\d+", a["json"])),
    "plugin:app|supports_multiple_windows": ({}, value(False)),
    "plugin:app|version": ({}, value("0.3.0")),
    "plugin:deep-link|get_current": ({}, lambda a: a["status"] == 200),
    "plugin:event|emit": ({"event": "kelo-walk", "payload": 1}, value(None)),
    "plugin:event|emit_to": ({"target": {"kind": "Any"}, "event": "kelo-walk"}, value(None)),
    "plugin:event|listen": (
        {"event": "kelo-walk", "target": {"kind": "Any"}, "handler": {"__channel": 9}},
        lambda a: a["status"] == 200 and isinstance(a["json"], int)),
    "plugin:event|unlisten": ({"event": "kelo-walk", "eventId": 4000}, value(None)),
    "plugin:notification|is_permission_granted": ({}, value(True)),
    "plugin:notification|notify": (
        {"options": {"title": 5}},
        failure("invalid args `options` for command `plugin:notification|notify`: field "
                "`title`: expected a string, found 5")),
    "plugin:notification|permission_state": ({}, value("granted")),
    "plugin:notification|request_permission": ({}, value("granted")),
    "plugin:opener|open_url": ({"url": "https://kelo.test/walk"}, value(None)),
    "plugin:os|arch": ({}, value(platform.machine())),
    "plugin:os|exe_extension": ({}, value("")),
    "plugin:os|family": ({}, value("unix")),
    "plugin:os|hostname": ({}, value(socket.gethostname())),
    "plugin:os|locale": ({}, is_text),
    "plugin:os|os_type": ({}, value("linux")),
    "plugin:os|platform": ({}, value("linux")),
    "plugin:os|version": ({}, is_text),
    # Replaces the running process: the updater's own suite restarts it.
    "plugin:process|restart": None,
    # No manifest server in this suite: the check fails with the transport's text.
    "plugin:updater|check": ({"timeout": 2000}, lambda a: a["status"] == 400 and a["json"]),
    "plugin:updater|download": (
        {}, failure("command plugin:updater|download missing required key rid")),
    "plugin:updater|download_and_install": (
        {}, failure("command plugin:updater|download_and_install missing required key rid")),
    "plugin:updater|install": ({}, failure("command plugin:updater|install missing required key rid")),
    "plugin:window|inner_position": ({}, has_keys("x", "y")),
    "plugin:window|inner_size": ({}, has_keys("width", "height")),
    # Maximises the window; the walk takes it back at the end.
    "plugin:window|internal_toggle_maximize": ({}, value(None)),
    "plugin:window|is_always_on_top": ({}, value(False)),
    "plugin:window|is_closable": ({}, value(True)),
    "plugin:window|is_decorated": ({}, value(True)),
    "plugin:window|is_enabled": ({}, value(True)),
    "plugin:window|is_focused": ({}, is_flag),
    "plugin:window|is_fullscreen": ({}, value(False)),
    "plugin:window|is_maximizable": ({}, value(True)),
    "plugin:window|is_maximized": ({}, is_flag),
    "plugin:window|is_minimizable": ({}, value(True)),
    "plugin:window|is_minimized": ({}, value(False)),
    "plugin:window|is_resizable": ({}, value(True)),
    "plugin:window|is_visible": ({}, value(True)),
    "plugin:window|outer_position": ({}, has_keys("x", "y")),
    "plugin:window|outer_size": ({}, has_keys("width", "height")),
    "plugin:window|scale_factor": ({}, value(1)),
    "plugin:window|set_theme": ({"value": "dark"}, value(None)),
    "plugin:window|start_dragging": ({}, failure("no pointer press to drag with")),
    "plugin:window|title": ({}, value("kelo chat")),
}


class PluginCommands(HostCase):
    def test_every_granted_command_answers(self):
        with open(GRANTED, encoding="utf-8") as granted:
            commands = granted.read().split()
        self.assertEqual(sorted(set(SERVED) - set(commands)), [])
        for name in commands:
            if name in SERVED and SERVED[name] is None:
                continue
            with self.subTest(name=name):
                arguments, expected = SERVED.get(
                    name, ({}, failure(f"{name} is not supported on this platform")))
                answer = self.invoke(name, arguments)
                if callable(expected):
                    self.assertTrue(expected(answer), answer)
                else:
                    self.assertEqual(answer, expected)
        self.assertEqual(self.invoke("plugin:window|is_maximized"), value(True))
        self.invoke("plugin:window|internal_toggle_maximize")
        wait_until(lambda: self.invoke("plugin:window|is_maximized") == value(False), 5,
                   "the window to be restored")

    def test_notify_reads_its_options_and_needs_the_notification_service(self):
        name = "plugin:notification|notify"
        refused = "invalid args `options` for command `plugin:notification|notify`: "
        for arguments, expected in [
            ({}, failure("command plugin:notification|notify missing required key options")),
            ({"options": "hello"}, failure(refused + "expected an object, found a string")),
            ({"options": {}}, failure(refused + "missing field `title`")),
            ({"options": {"title": "t", "body": []}},
             failure(refused + "field `body`: expected a string, found an array")),
        ]:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.invoke(name, arguments), expected)
        shown = {"options": {"title": "Новое сообщение", "body": "привет"}}
        # This suite's bus has no notification service.
        missing = self.invoke(name, shown)
        self.assertEqual(missing["status"], 400)
        self.assertTrue(missing["json"].startswith("the notification could not be shown: "),
                        missing)
        service = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "notification_service.py")],
            stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(service.stdout.readline().strip(), "ready")
            self.assertEqual(self.invoke(name, shown), value(None))
            self.assertEqual(self.invoke(name, {"options": {"title": "только заголовок"}}),
                             value(None))
            # A service without body markup gets the text as it is.
            self.assertEqual(self.invoke(name, {"options": {"title": "<b>", "body": "a < b & c"}}),
                             value(None))
            # The missing service could not answer: the first one to do so is asked, once.
            self.assertEqual(json.loads(service.stdout.readline()), ["GetCapabilities"])
            self.assertEqual(json.loads(service.stdout.readline()),
                             ["kelo chat", "Новое сообщение", "привет"])
            self.assertEqual(json.loads(service.stdout.readline()),
                             ["kelo chat", "только заголовок", ""])
            self.assertEqual(json.loads(service.stdout.readline()),
                             ["kelo chat", "<b>", "a < b & c"])
        finally:
            service.terminate()
            service.wait(5)


class NotificationMarkup(HostCase):
    def test_a_service_that_reads_markup_gets_the_body_escaped(self):
        service = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "notification_service.py"), "body",
             "body-markup", "body-hyperlinks"],
            stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(service.stdout.readline().strip(), "ready")
            for title, body in [
                ("Анна <b>", '<a href="https://x.test">тут</a> <img src="file:///etc/passwd"/>'),
                ("a & b", "a < b & c > d &amp;"),
            ]:
                self.assertEqual(
                    self.invoke("plugin:notification|notify",
                                {"options": {"title": title, "body": body}}),
                    value(None))
            self.assertEqual(json.loads(service.stdout.readline()), ["GetCapabilities"])
            self.assertEqual(json.loads(service.stdout.readline()), [
                "kelo chat", "Анна <b>",
                '&lt;a href="https://x.test"&gt;тут&lt;/a&gt; &lt;img src="file:///etc/passwd"/&gt;'
            ])
            self.assertEqual(json.loads(service.stdout.readline()),
                             ["kelo chat", "a & b", "a &lt; b &amp; c &gt; d &amp;amp;"])
        finally:
            service.terminate()
            service.wait(5)


# Starts notify calls side by side and keeps their answers in window.__keloNotified.
NOTIFY_SIDE_BY_SIDE_SCRIPT = r"""
const [bodies] = arguments;
window.__keloNotified = null;
Promise.all(bodies.map((body) =>
  fetch('ipc://localhost/' + encodeURIComponent('plugin:notification|notify'), {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ options: { title: 'Анна', body } }),
  }).then((response) => response.status))).then((statuses) => {
  window.__keloNotified = statuses;
});
"""


class NotificationsBeforeTheAnswer(HostCase):
    def notification_service(self, *arguments):
        service = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "notification_service.py"), *arguments],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(service.stdout.close)
        self.addCleanup(service.stdin.close)
        self.addCleanup(service.wait, 5)
        self.addCleanup(service.terminate)
        self.assertEqual(service.stdout.readline().strip(), "ready")
        return service

    def test_notifications_wait_for_the_one_answer_and_are_escaped_without_one(self):
        # A service that cannot say what it reads might read markup: the body is escaped.
        service = self.notification_service("--refuse-capabilities", "body", "body-markup")
        self.assertEqual(self.invoke("plugin:notification|notify",
                                     {"options": {"title": "Анна", "body": "<b>a & b</b>"}}),
                         value(None))
        self.assertEqual(json.loads(service.stdout.readline()), ["GetCapabilities"])
        self.assertEqual(json.loads(service.stdout.readline()),
                         ["kelo chat", "Анна", "&lt;b&gt;a &amp; b&lt;/b&gt;"])
        service.terminate()
        service.wait(5)

        # Notifications that come before the service has answered wait for that one answer.
        service = self.notification_service("--hold", "body", "body-markup")
        bodies = ['<a href="https://x.test">1</a>', "<b>2</b>", "3 & <i>"]
        self.session.execute(NOTIFY_SIDE_BY_SIDE_SCRIPT, bodies)
        # A call made after them has answered: the three short calls have been taken by then,
        # so any question of theirs to the service would come now.
        self.assertEqual(self.invoke("plugin:notification|is_permission_granted"), value(True))
        self.assertEqual(json.loads(service.stdout.readline()), ["GetCapabilities"])
        service.stdin.write("answer\n")
        service.stdin.flush()
        # Calls side by side may be taken in any order.
        shown = sorted(json.loads(service.stdout.readline()) for _ in bodies)
        self.assertEqual(shown, sorted(["kelo chat", "Анна", escaped] for escaped in [
            "&lt;a href=\"https://x.test\"&gt;1&lt;/a&gt;", "&lt;b&gt;2&lt;/b&gt;",
            "3 &amp; &lt;i&gt;"]))
        self.assertEqual(
            wait_until(lambda: self.session.execute("return window.__keloNotified"), 20,
                       "the notifications' answers"), [200, 200, 200])
        # The answer is kept: the next notification is not held behind another question.
        self.assertEqual(self.invoke("plugin:notification|notify",
                                     {"options": {"title": "Анна", "body": "<u>4</u>"}}),
                         value(None))
        self.assertEqual(json.loads(service.stdout.readline()),
                         ["kelo chat", "Анна", "&lt;u&gt;4&lt;/u&gt;"])


if __name__ == "__main__":
    main()
