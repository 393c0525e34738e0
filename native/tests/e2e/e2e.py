"""End-to-end tests of the host: window, page scheme, bridge, permissions (standard library)."""

import base64
import http.server
import os
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from desktop import LineReader, drag_window, main_window, xdotool  # noqa: E402
from host_case import (HOST, HostCase, kelo_webdriver, main, opened_urls, scaled,  # noqa: E402
                       wait_for_a_later_delivery, wait_for_a_later_opening, wait_until)


# A command call whose body is the given text as it stands, sent as JSON.
RAW_JSON_SCRIPT = r"""
const [name, body, done] = arguments;
fetch('ipc://localhost/' + encodeURIComponent(name),
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
  .then(async (response) => done({ status: response.status, json: JSON.parse(await response.text()) }),
        (failure) => done({ error: String(failure) }));
"""


# How often the application's page has been left in this window (its pagehide events, counted
# where a document that comes back anew still finds them); -1 in another document.
LEAVINGS_SCRIPT = r"""
if (window.location.origin !== 'kelo://localhost') return -1;
if (!window.__keloCountsLeavings) {
  window.__keloCountsLeavings = true;
  window.addEventListener('pagehide', () => {
    sessionStorage.setItem('kelo.leavings', String(Number(sessionStorage.getItem('kelo.leavings')) + 1));
  });
}
return Number(sessionStorage.getItem('kelo.leavings'));
"""


class CountingServer:
    """A loopback HTTP server that counts the requests it receives."""

    def __init__(self):
        self.requests = 0
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                owner.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


class HostEndToEnd(HostCase):
    def test_window_geometry_and_minimum(self):
        rect = self.session.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1240, 820))
        # Centred on the 1920x1080 screen (the frame's own offsets aside).
        self.assertLess(abs(rect["x"] + rect["width"] / 2 - 960), 30, rect)
        self.assertLess(abs(rect["y"] + rect["height"] / 2 - 540), 40, rect)
        self.session.set_window_rect(width=200, height=200)
        shrunk = wait_until(lambda: (rect := self.session.window_rect())["width"] < 1240 and rect,
                            10, "the window to shrink")
        self.assertGreaterEqual(shrunk["width"], 380)
        self.assertGreaterEqual(shrunk["height"], 560)
        self.session.set_window_rect(width=1240, height=820)
        self.assertEqual(self.session.execute("return document.title"), "kelo chat")

    def test_page_comes_from_the_asset_table_under_its_policy(self):
        self.assertEqual(self.session.url(), "kelo://localhost/index.html")
        server = CountingServer()
        try:
            outcome = self.session.execute_async(
                r"""
                const [port, done] = arguments;
                // A refused load ends with both its error and the policy's report, in either
                // order; a request that went out was counted before any answer came back.
                let violation = null;
                let failed = false;
                const refused = () => violation !== null && failed &&
                  done({ loaded: false, violation });
                document.addEventListener('securitypolicyviolation', (event) => {
                  violation = event.violatedDirective;
                  refused();
                });
                const img = new Image();
                img.onload = () => done({ loaded: true, violation });
                img.onerror = () => { failed = true; refused(); };
                img.src = 'http://127.0.0.1:' + port + '/avatar.png';
                """,
                server.port,
            )
            self.assertFalse(outcome["loaded"])
            self.assertEqual(outcome["violation"], "img-src")
            self.assertEqual(server.requests, 0)
        finally:
            server.close()
        missing = self.session.execute_async(
            "const done = arguments[0]; fetch('kelo://localhost/assets/missing-x.js')"
            ".then((r) => done(r.status), (e) => done(String(e)));"
        )
        self.assertEqual(missing, 404)

    def test_invoke_round_trips(self):
        cases = [
            ("push_supported", {}, {"status": 200, "json": False}),
            ("kelo_test_echo", {"a": [1, "ü", None]}, {"status": 200, "json": {"a": [1, "ü", None]}}),
            ("ws_send", {"id": 1, "data": "x"}, {"status": 400, "json": "socket is closed"}),
            ("ws_send", {"id": "1", "data": "x"}, {"status": 400, "json":
             "invalid args `id` for command `ws_send`: expected an integer from 0 to 4294967295, "
             "found a string"}),
            ("WS_SEND", {}, {"status": 400, "json": "Command WS_SEND not found"}),
            ("net_fetch", {}, {"status": 400, "json":
             "command net_fetch missing required key request"}),
            ("ws_connect", {}, {"status": 400, "json":
             "command ws_connect missing required key url"}),
            ("plugin:app|bundle_type", {}, {"status": 200, "json": "nsis"}),
            ("plugin:os|platform", {}, {"status": 200, "json": "linux"}),
            ("plugin:window|set_title", {"title": "x"},
             {"status": 400, "json": "plugin:window|set_title not allowed"}),
            ("plugin:process|exit", {}, {"status": 400, "json": "plugin:process|exit not allowed"}),
            ("plugin:opener|open_url", {"url": "ftp://files.test/a"},
             {"status": 400, "json": "Not allowed to open url ftp://files.test/a"}),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(self.invoke(name, args), expected)
        raw = bytes(range(256))
        answer = self.invoke("kelo_test_echo", raw={
            "base64": base64.b64encode(raw).decode(),
            "headers": {"x-kelo-url": "https://s3.kelo.test/o"},
        })
        self.assertEqual(answer["status"], 200)
        self.assertEqual(base64.b64decode(answer["bytes"]), raw + b"https://s3.kelo.test/o")

    def test_calls_that_throw_are_answered_and_the_host_goes_on(self):
        # A number beyond a double's range, as the page could send it: the JSON reader throws
        # out_of_range for it, and the call is answered with the argument text.
        for body in ("1e999", '{"host": [1e999]}'):
            with self.subTest(body=body):
                answer = self.session.execute_async(RAW_JSON_SCRIPT, "net_resolve", body)
                self.assertEqual(answer["status"], 400, answer)
                self.assertTrue(answer["json"].startswith(
                    "command net_resolve received arguments that are not valid JSON: "), answer)
        self.assertEqual(self.invoke("kelo_test_throw"),
                         {"status": 400, "json": "internal error in kelo_test_throw"})
        self.assertEqual(self.invoke("push_supported"), {"status": 200, "json": False})

    def test_opener_takes_allowed_urls(self):
        self.assertEqual(self.invoke("plugin:opener|open_url", {"url": "https://kelo.test/x"}),
                         {"status": 200, "json": None})
        self.assertIn("https://kelo.test/x", opened_urls())

    def test_a_channel_delivers_in_order(self):
        self.session.execute(kelo_webdriver.COLLECT_SCRIPT)
        # As the page's bridge client does when its script loads after the collector's.
        self.session.execute("window.__KELO_BRIDGE__.deliver = () => {}; return true")
        answer = self.invoke("kelo_test_channel", {"count": 200, "onEvent": {"__channel": 41}})
        self.assertEqual(answer, {"status": 200, "json": None})
        wait_for_a_later_delivery(self.session)
        collected = self.session.execute("return window.__keloCollected[41] || []")
        self.assertEqual([entry["seq"] for entry in collected], list(range(200)))
        self.assertEqual([entry["message"]["i"] for entry in collected], list(range(200)))

    def test_a_foreign_origin_is_refused(self):
        before = self.invoke("kelo_test_calls")["json"]
        self.session.execute(
            "const frame = document.createElement('iframe');"
            "frame.id = 'foreign'; frame.setAttribute('sandbox', 'allow-scripts');"
            "frame.onload = () => { frame.dataset.loaded = 'yes'; };"
            "frame.src = 'kelo://localhost/index.html'; document.body.appendChild(frame);"
        )
        wait_until(lambda: self.session.execute(
            "return document.querySelector('#foreign')?.dataset.loaded === 'yes'"), 20,
            "the frame's page")
        frame = self.session.find_css("#foreign")
        self.session.switch_to_frame(frame)
        try:
            origin = self.session.execute("return window.origin")
            self.assertEqual(origin, "null")
            outcome = self.invoke("kelo_test_calls", {"count": 1})
            self.assertIn("error", outcome)  # the answer is withheld from another origin
            bridge = self.session.execute("return typeof window.__KELO_BRIDGE__")
            self.assertEqual(bridge, "undefined")
        finally:
            self.session.switch_to_frame(None)
        self.assertEqual(self.invoke("kelo_test_calls")["json"], before)

    def test_microphone_and_camera_are_granted(self):
        outcome = self.session.execute_async(
            r"""
            const done = arguments[0];
            navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
              (stream) => {
                const kinds = stream.getTracks().map((track) => track.kind).sort();
                stream.getTracks().forEach((track) => track.stop());
                done({ kinds });
              },
              (failure) => done({ error: String(failure) }));
            """
        )
        self.assertEqual(outcome, {"kinds": ["audio", "video"]})


    def test_navigation_stays_in_the_application(self):
        # (target, handed to the system's handler, a document the main frame takes in before the
        # application's page comes back)
        for target, opened, taken_in in [("https://kelo.test/elsewhere", True, False),
                                          ("file:///etc/hosts", False, False),
                                          ("data:text/html,<b>x</b>", False, False),
                                          ("about:blank", False, True),
                                          ("about:srcdoc", False, True)]:
            with self.subTest(target=target):
                left = self.session.execute(LEAVINGS_SCRIPT)
                self.session.execute("window.location.href = arguments[0];", target)
                # The document changes under these waits: a script it loses is asked again.
                if taken_in:
                    # The page was left, and is back.
                    wait_until(lambda: (self.session.execute_unless_lost(LEAVINGS_SCRIPT)  # noqa: B023
                                        or 0) > left, 10, "the page to be left")
                else:
                    # Its verdict came before a later navigation's.
                    wait_for_a_later_opening(self.session, "navigate")
                wait_until(lambda: self.session.url() == "kelo://localhost/index.html" and
                           self.session.execute_unless_lost("return !!window.__KELO_BRIDGE__"),
                           10, "the application's page")
                self.assertEqual(target in opened_urls(), opened)
        # Subframes still show about:srcdoc (and about:blank, the frame's first document).
        shown = self.session.execute_async(
            r"""
            const done = arguments[0];
            const frame = document.createElement('iframe');
            frame.srcdoc = '<p>inside</p>';
            frame.onload = () => { done(frame.contentDocument.body.textContent); frame.remove(); };
            document.body.appendChild(frame);
            """
        )
        self.assertEqual(shown, "inside")

    def test_calls_start_in_the_order_of_their_numbers(self):
        # Numbers far ahead of the page's own: the wait for the gap before them is passed over,
        # and the later-numbered call that arrived first still starts second.
        outcome = self.session.execute_async(
            r"""
            const done = arguments[0];
            const call = (n) => fetch('ipc://localhost/kelo_test_calls', {
              method: 'POST', headers: { 'Content-Type': 'application/json', 'x-kelo-call': n },
              body: '{"count":1}' }).then((r) => r.json());
            const second = call('1000001');
            const first = new Promise((r) => setTimeout(r, 15)).then(() => call('1000000'));
            Promise.all([first, second]).then(([a, b]) => done({ first: a, second: b }));
            """
        )
        self.assertEqual(outcome["second"], outcome["first"] + 1, outcome)

    def test_a_plugin_that_fails_to_initialise_ends_the_process(self):
        # A runtime folder of its own hides the running instance (its socket), so this start is
        # a first one.
        runtime = tempfile.mkdtemp(dir=os.environ["KELO_E2E_WORK"])
        env = dict(os.environ, KELO_TEST_FAULT="plugin-init", XDG_RUNTIME_DIR=runtime)
        done = subprocess.run([HOST], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines()[-1],
                         "error while running kelo chat: failed to initialise plugin faulty: "
                         "injected fault in plugin-init")

    def test_secure_store_round_trip(self):
        steps = [
            ("secure_get", {"key": "refresh_token"}, {"status": 200, "json": None}),
            ("secure_set", {"key": "refresh_token", "value": "r-ü-1"}, {"status": 200, "json": None}),
            ("secure_get", {"key": "refresh_token"}, {"status": 200, "json": "r-ü-1"}),
            ("secure_delete", {"key": "refresh_token"}, {"status": 200, "json": None}),
            ("secure_get", {"key": "refresh_token"}, {"status": 200, "json": None}),
            ("secure_get", {"key": "bad key"}, {"status": 400, "json": "invalid key"}),
            ("push_token", {"config": {"projectId": "p", "applicationId": "a", "apiKey": "k",
                                       "senderId": "s"}}, {"status": 200, "json": None}),
        ]
        for name, args, expected in steps:
            with self.subTest(name=name, args=args):
                self.assertEqual(self.invoke(name, args), expected)

    def test_window_title_and_icon(self):
        window = main_window()
        title = subprocess.run(["xprop", "-id", window, "_NET_WM_NAME"], capture_output=True,
                               text=True).stdout
        self.assertIn('"kelo chat"', title)
        icon = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        # Width and height of the icon come first: the context's 128x128 window icon.
        self.assertRegex(icon, r"_NET_WM_ICON = 128, 128, ")

    def test_drag_regions_move_the_window_and_keep_their_buttons(self):
        self.session.execute(
            "const region = document.createElement('div');"
            "region.setAttribute('data-drag-region', '');"
            "region.style.cssText = 'position:fixed;top:0;left:0;width:600px;height:80px;"
            "z-index:99999;background:#ccc';"
            "const button = document.createElement('button');"
            "button.textContent = 'x'; button.style.cssText = 'position:absolute;left:300px;"
            "top:20px;width:60px;height:40px';"
            "window.__keloClicks = 0; button.addEventListener('click', () => window.__keloClicks++);"
            "region.appendChild(button); document.body.appendChild(region);")
        window = main_window()
        before = self.session.window_rect()
        moved = drag_window(self.session, window, (50, 40), (120, 80))
        self.assertGreater(moved["x"] - before["x"], 60, (before, moved))
        self.assertGreater(moved["y"] - before["y"], 40, (before, moved))

        xdotool("mousemove", "--window", window, "330", "40")
        xdotool("click", "1")
        wait_until(lambda: self.session.execute("return window.__keloClicks") == 1, 10,
                   "the button's click")
        self.assertEqual(self.session.window_rect(), moved)
        self.session.execute("document.querySelector('[data-drag-region]').remove()")
        self.session.set_window_rect(x=before["x"], y=before["y"])


    def drag_file_into_the_window(self, path):
        """Drags `path` from a window of its own (as a file manager would) onto the page, until
        the drag has ended at the source."""
        source = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "fixtures",
                                              "drag_source.py"), path],
            stdout=subprocess.PIPE, text=True)
        try:
            said = LineReader(source.stdout)
            said.wait_for("ready")
            xdotool("mousemove", "100", "100")
            xdotool("mousedown", "1")
            for step in range(1, 21):
                xdotool("mousemove", str(100 + 40 * step), str(100 + 20 * step))
            said.wait_for("dragging")
            # Small moves over the target until it has said it takes the drop: let go before
            # that, and the drop never happens.
            wiggles = iter(range(1_000_000))

            def taken():
                xdotool("mousemove", str(900 + next(wiggles) % 3), "500")
                return "accepted" in said.lines

            wait_until(taken, 20, "the window to take the drag")
            xdotool("mouseup", "1")
            said.wait_for("ended")
        finally:
            source.terminate()
            source.wait(scaled(5))

    def test_a_dropped_file_reaches_the_page_and_never_replaces_it(self):
        path = os.path.join(os.environ["KELO_E2E_WORK"], "notes.txt")
        with open(path, "wb") as file:
            file.write(b"dropped bytes")
        # A page that takes drops gets the drop event with the dragged item. (WebKitGTK 2.50 on
        # GTK 3 hands the page no File for a drag from another program, also in a bare web
        # view, so only the event and its type are checked here.) It cancels dragenter as well as
        # dragover: once the pointer crosses into another element, WebKit goes by that element's
        # dragenter until the next dragover, and a drop let go in that moment would be refused.
        self.session.execute(
            "window.__keloDropped = null;"
            "window.__keloTakeDrops = (event) => event.preventDefault();"
            "document.addEventListener('dragenter', window.__keloTakeDrops);"
            "document.addEventListener('dragover', window.__keloTakeDrops);"
            "window.__keloOnDrop = (event) => { event.preventDefault();"
            "  window.__keloDropped = Array.from(event.dataTransfer.types); };"
            "document.addEventListener('drop', window.__keloOnDrop);")
        self.drag_file_into_the_window(path)
        dropped = wait_until(lambda: self.session.execute("return window.__keloDropped"), 10,
                             "the drop event")
        self.assertIn("text/uri-list", dropped)
        # A page that does not take it: the web view's default would open the file in its place.
        self.session.execute(
            "document.removeEventListener('dragenter', window.__keloTakeDrops);"
            "document.removeEventListener('dragover', window.__keloTakeDrops);"
            "document.removeEventListener('drop', window.__keloOnDrop);"
            "window.__keloStillHere = true;")
        self.drag_file_into_the_window(path)
        wait_for_a_later_opening(self.session, "navigate")
        self.assertEqual(self.session.url(), "kelo://localhost/index.html")
        self.assertTrue(self.session.execute("return window.__keloStillHere === true"))

if __name__ == "__main__":
    main()
