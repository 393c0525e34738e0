"""End-to-end tests of the network commands: the page's calls to ipc://localhost in the real
window reach the host's HTTP client, resolver and WebSocket bridge, which talk to loopback
servers of this suite (standard library only)."""

import base64
import errno
import itertools
import json
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures"))
from host_case import (HostCase, kelo_webdriver, main, scaled,  # noqa: E402
                       wait_for_a_later_delivery, wait_for_page, wait_until)
from http_fixture import Canned, HttpFixture  # noqa: E402
from ws_fixture import WsFixture  # noqa: E402

ALL_BYTES = bytes(range(256)) * 3 + bytes(range(255, -1, -1))

# ws_connect as the page calls it; `seen` is what its channel had delivered when the answer came.
CONNECT_SCRIPT = r"""
const [url, channel, done] = arguments;
fetch('ipc://localhost/ws_connect', {
  method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ url, onEvent: { __channel: channel } }),
}).then(async (response) => {
  const seen = (window.__keloCollected[channel] || []).map((entry) => entry.message);
  const text = await response.text();
  done({ status: response.status, json: JSON.parse(text), seen });
}, (failure) => done({ error: String(failure) }));
"""

# Many ws_send calls at once, numbered as the page's bridge numbers its calls (text i gets
# number first + i), so the host starts them in the page's order.
SEND_MANY_SCRIPT = r"""
const [id, texts, first, done] = arguments;
const calls = texts.map((data, i) => fetch('ipc://localhost/ws_send', {
  method: 'POST',
  headers: { 'Content-Type': 'application/json', 'x-kelo-call': String(first + i) },
  body: JSON.stringify({ id, data }),
}).then((response) => response.status, (failure) => String(failure)));
Promise.all(calls).then(done);
"""

# Starts ws_connect without waiting for its answer (the test reloads the page meanwhile).
CONNECT_THEN_RELOAD_SCRIPT = r"""
const [url, channel] = arguments;
fetch('ipc://localhost/ws_connect', {
  method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ url, onEvent: { __channel: channel } }),
}).catch(() => {});
"""


def refused_port():
    """A loopback port nobody listens on."""
    return kelo_webdriver.free_port()


def system_answer(name):
    """What the system resolver says of `name`: its addresses in order, or its error text."""
    try:
        found = socket.getaddrinfo(name, None, socket.AF_UNSPEC, socket.SOCK_STREAM)
    except socket.gaierror as failure:
        return None, failure.strerror
    return [entry[4][0] for entry in found], None


class NetCase(HostCase):
    """A window of a host of its own, with the helpers of the network commands."""

    channels = itertools.count(7001)  # far above the page's own channel ids
    call_numbers = itertools.count(1_000_000)  # far above the page's own call numbers

    @classmethod
    def ready(cls):
        cls.settle()

    @classmethod
    def settle(cls):
        """Waits until the page's own start-up (which sets the DNS mode) is done."""
        wait_until(lambda: cls.session.execute(kelo_webdriver.VIEW_SCRIPT) not in (None, "splash"),
                   20, "the page's start-up")
        cls.session.execute(kelo_webdriver.COLLECT_SCRIPT)

    def ok(self, name, args=None, raw=None):
        """The command's value; fails the test on any other answer."""
        answer = self.invoke(name, args, raw)
        self.assertEqual(answer.get("status"), 200, answer)
        return answer.get("json", answer.get("bytes"))

    def failure(self, name, args=None, raw=None):
        """The command's failure text; fails the test on any other answer."""
        answer = self.invoke(name, args, raw)
        self.assertEqual(answer.get("status"), 400, answer)
        return answer["json"]

    def messages(self, channel):
        return [entry["message"] for entry in self.entries(channel)]

    def entries(self, channel):
        return self.session.execute("return (window.__keloCollected || {})[arguments[0]] || []",
                                    channel)

    def wait_messages(self, channel, until, seconds=5):
        found = []

        def check():
            found[:] = self.messages(channel)
            return until(found)

        try:
            wait_until(check, seconds, f"messages on channel {channel}")
        except AssertionError:
            raise AssertionError(f"channel {channel} has {found}") from None
        return found

    def connect(self, url):
        """ws_connect: the answer (with `seen`) and the channel it was given."""
        channel = next(self.channels)
        return self.session.execute_async(CONNECT_SCRIPT, url, channel), channel

    def connected(self, url):
        """A connection that must succeed: its id and channel."""
        answer, channel = self.connect(url)
        self.assertEqual(answer["status"], 200, answer)
        self.assertIsInstance(answer["json"], int, answer)
        return answer["json"], channel


def closed_events(messages):
    return [m for m in messages if m["type"] == "closed"]


class NetworkCommands(NetCase):
    # ---- net_fetch ----

    def test_fetch_decodes_the_body_by_its_charset(self):
        text = "Съешь же ещё этих мягких французских булок!"
        cases = [
            ("text/plain; charset=windows-1251", text.encode("cp1251"), text),
            ('text/html; Charset="KOI8-R"', text.encode("koi8_r"), text),
            ("text/plain; charset=utf-8", b"\xef\xbb\xbf" + text.encode(), text),
            ("text/plain; charset=no-such-encoding", text.encode(), text),
            ("application/json", b"ok \xff\xfe end", "ok \ufffd\ufffd end"),
        ]
        http = HttpFixture()
        self.addCleanup(http.close)
        for index, (content_type, body, expected) in enumerate(cases):
            with self.subTest(content_type=content_type):
                http.answer(f"/text/{index}", Canned(200, headers=[("Content-Type", content_type)],
                                                     body=body))
                answer = self.ok("net_fetch", {"request": {"method": "GET",
                                                           "url": http.url(f"/text/{index}")}})
                self.assertEqual(answer["status"], 200)
                self.assertEqual(answer["body"], expected)

    def test_fetch_answers_the_response_headers(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        http.answer("/headers", Canned(200, headers=[
            ("X-Kelo-Trace", "abc\t123"),
            ("Set-Cookie", "first=1"),
            ("Set-Cookie", "second=2"),
            ("X-Name", "caf\u00e9".encode()),  # UTF-8 bytes above 0x7E: left out
        ], body=b"{}"))
        answer = self.ok("net_fetch", {"request": {"method": "GET", "url": http.url("/headers"),
                                                   "headers": {"X-Asked": "1"}}})
        headers = answer["headers"]
        self.assertEqual(headers.get("x-kelo-trace"), "abc\t123")
        self.assertEqual(headers.get("set-cookie"), "second=2")
        self.assertNotIn("x-name", headers)
        self.assertEqual(headers.get("content-length"), "2")
        self.assertTrue(all(name == name.lower() for name in headers), headers)
        sent = http.received("/headers")[0]
        self.assertEqual(sent.header("Accept"), ["*/*"])  # added when the page names none
        self.assertEqual(sent.header("User-Agent"), [])
        self.assertEqual(sent.header("X-Asked"), ["1"])

    def test_fetch_sends_the_method_body_and_headers(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        cases = [
            ("POST", "{\"text\":\"привет\"}", {"Content-Type": "application/json",
                                               "Authorization": "Bearer t-1",
                                               "Accept": "application/json"}),
            ("PUT", None, {"If-Match": "\"v1\""}),
            ("get", None, {}),  # an extension method, sent exactly as written
            ("DELETE", "", {"X-Two": "a", "x-two": "b"}),  # both go out
        ]
        for method, body, headers in cases:
            with self.subTest(method=method):
                request = {"method": method, "url": http.url(f"/echo?m={method}"),
                           "headers": headers, "body": body, "timeoutMs": None}
                answer = self.ok("net_fetch", {"request": request})
                self.assertEqual(answer["status"], 200)
                echoed = json.loads(answer["body"])
                self.assertEqual(echoed["method"], method)
                self.assertEqual(echoed["body"], body or "")
                sent = http.received(f"/echo?m={method}")[-1]
                for name, value in headers.items():
                    self.assertIn(value, sent.header(name))
                self.assertEqual(sent.body, (body or "").encode())
                if body is None:
                    self.assertEqual(sent.header("Content-Type"), [])
                self.assertEqual(sent.header("Accept"), [headers.get("Accept", "*/*")])

    def test_fetch_follows_a_redirect_chain(self):
        http = HttpFixture()
        other = HttpFixture("127.0.0.2")  # another host: credentials stay behind
        self.addCleanup(http.close)
        self.addCleanup(other.close)
        http.answer("/hop/1", Canned(301, headers=[("Location", "/hop/2")]))
        http.answer("/hop/2", Canned(302, headers=[("Location", http.url("/hop/3?sig=s#f"))]))
        http.answer("/hop/3", Canned(307, headers=[("Location", other.url("/final"))]))
        other.answer("/final", Canned(200, headers=[("Content-Type", "text/plain")],
                                      body=b"arrived"))
        answer = self.ok("net_fetch", {"request": {
            "method": "GET", "url": http.url("/hop/1"),
            "headers": {"Authorization": "Bearer secret", "Cookie": "s=1", "X-Keep": "k"}}})
        self.assertEqual((answer["status"], answer["body"]), (200, "arrived"))
        hops = http.received() + other.received()
        self.assertEqual([r.path for r in hops], ["/hop/1", "/hop/2", "/hop/3?sig=s", "/final"])
        # Within the origin the previous URL without its fragment; to another origin only the
        # previous origin, so a presigned query never leaves the origin that issued it.
        self.assertEqual([r.header("Referer") for r in hops],
                         [[], [http.url("/hop/1")], [http.url("/hop/2")], [http.url("/")]])
        self.assertEqual([r.header("Authorization") for r in hops],
                         [["Bearer secret"]] * 3 + [[]])
        self.assertEqual([r.header("Cookie") for r in hops], [["s=1"]] * 3 + [[]])
        self.assertEqual([r.header("X-Keep") for r in hops], [["k"]] * 4)

    def test_fetch_answers_any_status_with_its_body(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        for status, reason in [(404, "Not Here"), (500, None), (204, None), (418, None)]:
            with self.subTest(status=status):
                body = b"" if status == 204 else f"body of {status}".encode()
                http.answer(f"/s/{status}", Canned(status, reason, body=body))
                answer = self.ok("net_fetch", {"request": {"method": "GET",
                                                           "url": http.url(f"/s/{status}")}})
                self.assertEqual((answer["status"], answer["body"]), (status, body.decode()))

    def test_fetch_failures_are_texts(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        # Answered long after the request's 300 ms, however slow the machine.
        http.answer("/slow", Canned(200, body=b"late", delay=60.0))
        http.answer("/claims", Canned(200, body=b"abc", declared_length=900000000000))
        port = refused_port()
        cases = [
            ({"method": "GET", "url": http.url("/split"), "headers": {"X-Bad": "a\r\nInjected: 1"}},
             lambda text: text == "builder error: invalid HTTP header value"),
            ({"method": "GET", "url": http.url("/split"), "headers": {"X-Bad": "a\nb"}},
             lambda text: text == "builder error: invalid HTTP header value"),
            ({"method": "GET", "url": "ftp://127.0.0.1/file"},
             lambda text: text == "unsupported scheme ftp"),
            ({"method": "GE T", "url": http.url("/split")},
             lambda text: text == "invalid HTTP method"),
            ({"method": "GET", "url": f"http://127.0.0.1:{port}/x"},
             lambda text: text.startswith(f"error sending request for url "
                                          f"(http://127.0.0.1:{port}/x): ")),
            ({"method": "GET", "url": http.url("/slow"), "timeoutMs": 300},
             lambda text: text.startswith(f"error sending request for url ({http.url('/slow')}): ")
             and "timed out" in text.lower()),
            # A length is only a claim: nothing is set aside for it beyond the body limit.
            ({"method": "GET", "url": http.url("/claims")},
             lambda text: text == f"error sending request for url ({http.url('/claims')}): "
                                  "the response body is larger than 1073741824 bytes"),
            ({"method": "GET", "url": http.url("/split"), "headers": None},
             lambda text: text.startswith("invalid args `request` for command `net_fetch`: ")),
        ]
        for request, expected in cases:
            with self.subTest(request=request):
                text = self.failure("net_fetch", {"request": request})
                self.assertTrue(expected(text), text)
        # None of the refused requests went out.
        self.assertEqual(http.received("/split"), [])

    # ---- net_upload ----

    def test_upload_delivers_the_exact_bytes(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        http.answer("/object", Canned(201))
        encoded = base64.b64encode(ALL_BYTES).decode()
        cases = [
            ("raw, every parameter", None, {"base64": encoded, "headers": {
                "x-kelo-url": http.url("/object"), "x-kelo-method": "POST",
                "x-kelo-content-type": "image/png"}}, "POST", ["image/png"], ALL_BYTES),
            ("raw, the defaults", None, {"base64": encoded, "headers": {
                "x-kelo-url": http.url("/object")}}, "PUT", [], ALL_BYTES),
            ("json, every parameter", {"url": http.url("/object"), "method": "POST",
                                       "contentType": "application/pdf", "data": encoded},
             None, "POST", ["application/pdf"], ALL_BYTES),
            ("json, the defaults", {"url": http.url("/object"), "data": ""},
             None, "PUT", [], b""),
        ]
        for label, args, raw, method, content_type, body in cases:
            with self.subTest(label):
                before = len(http.received("/object"))
                self.assertEqual(self.ok("net_upload", args, raw), 201)
                sent = http.received("/object")[before:]
                self.assertEqual(len(sent), 1)
                self.assertEqual(sent[0].method, method)
                self.assertEqual(sent[0].header("Content-Type"), content_type)
                self.assertEqual(sent[0].body, body)

    def test_upload_failures_send_nothing(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        cases = [
            (None, {"base64": "AAEC", "headers": {"x-kelo-method": "POST"}},
             lambda text: text == "missing x-kelo-url header"),
            (None, {"base64": "AAEC", "headers": {"x-kelo-url": http.url("/o"),
                                                  "x-kelo-method": "P UT"}},
             lambda text: text == "invalid HTTP method"),
            ({"url": http.url("/o"), "data": "abc"}, None, lambda text: text != ""),
            ({"url": "ftp://127.0.0.1/o", "data": "AAEC"}, None,
             lambda text: text == "unsupported scheme ftp"),
        ]
        for args, raw, expected in cases:
            with self.subTest(args=args, raw=raw):
                self.assertTrue(expected(self.failure("net_upload", args, raw)))
        self.assertEqual(http.received(), [])

    # ---- net_download ----

    def test_download_answers_the_raw_bytes(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        http.answer("/blob", Canned(200, headers=[("Content-Type", "text/plain; charset=utf-8")],
                                    body=ALL_BYTES))
        http.answer("/moved", Canned(302, headers=[("Location", "/blob")]))
        http.answer("/empty", Canned(204))
        for path, expected in [("/blob", ALL_BYTES), ("/moved", ALL_BYTES), ("/empty", b"")]:
            with self.subTest(path=path):
                answer = self.invoke("net_download", {"url": http.url(path)})
                self.assertEqual(answer["status"], 200, answer)
                self.assertEqual(base64.b64decode(answer["bytes"]), expected)

    def test_download_fails_outside_2xx_with_the_status_phrase(self):
        http = HttpFixture()
        self.addCleanup(http.close)
        # The server's own phrases differ: the text carries the code's registered name.
        cases = [(404, "HTTP 404 Not Found"), (500, "HTTP 500 Internal Server Error"),
                 (304, "HTTP 304 Not Modified"), (418, "HTTP 418 I'm a teapot"),
                 (599, "HTTP 599 <unknown status code>")]
        for status, expected in cases:
            with self.subTest(status=status):
                http.answer(f"/d/{status}", Canned(status, "Server Says So", body=b"x"))
                self.assertEqual(self.failure("net_download", {"url": http.url(f"/d/{status}")}),
                                 expected)

    # ---- DNS ----

    def test_resolve_names_and_literals(self):
        localhost, _ = system_answer("localhost")
        missing_name = "nowhere.localhost"
        missing, missing_text = system_answer(missing_name)
        cases = [
            ("localhost", {"addresses": localhost, "source": "system"}, None),
            ("LocalHost.", {"addresses": localhost, "source": "system"}, None),
            ("127.0.0.1", {"addresses": ["127.0.0.1"], "source": "literal"}, None),
            ("[::1]", {"addresses": ["::1"], "source": "literal"}, None),
            ("0:0:0:0:0:0:0:1", {"addresses": ["::1"], "source": "literal"}, None),
            (missing_name,
             None if missing is None else {"addresses": missing, "source": "system"},
             f"system lookup for {missing_name} failed: {missing_text}"),
        ]
        for host, value, text in cases:
            with self.subTest(host=host):
                if value is not None:
                    self.assertEqual(self.ok("net_resolve", {"host": host}), value)
                else:
                    self.assertEqual(self.failure("net_resolve", {"host": host}), text)
        # The system answered last; literals leave the last source alone.
        self.ok("net_resolve", {"host": "localhost"})
        self.ok("net_resolve", {"host": "::1"})
        self.assertEqual(self.ok("net_dns_status")["lastSource"], "system")

    def test_dns_mode_is_kept_as_sent_and_a_failing_set_changes_nothing(self):
        custom = {"mode": "custom", "url": "HTTPS://127.0.0.1:8443/Resolve?ct=json"}
        steps = [
            ({"mode": "system"}, None, {"mode": "system"}),
            (custom, None, custom),
            ({"mode": "custom", "url": "http://127.0.0.1/resolve"},
             lambda text: text == "custom DoH endpoint must use https", custom),
            ({"mode": "custom", "url": "ftp://127.0.0.1/resolve"},
             lambda text: text == "unsupported scheme ftp", custom),
            ({"mode": "custom", "url": "no url at all"}, lambda text: text != "", custom),
            ({"mode": "custom"}, lambda text: text.startswith(
                "invalid args `mode` for command `net_set_dns`: "), custom),
            ({"mode": "bogus"}, lambda text: text.startswith(
                "invalid args `mode` for command `net_set_dns`: "), custom),
            ({"mode": "google", "url": 5}, None, {"mode": "google"}),
        ]
        self.addCleanup(self.invoke, "net_set_dns", {"mode": {"mode": "google"}})
        for mode, failure, after in steps:
            with self.subTest(mode=mode):
                if failure is None:
                    self.assertIsNone(self.ok("net_set_dns", {"mode": mode}))
                else:
                    text = self.failure("net_set_dns", {"mode": mode})
                    self.assertTrue(failure(text), text)
                self.assertEqual(self.ok("net_dns_status")["mode"], after)

    # ---- WebSocket bridge ----

    def test_ws_connect_opens_before_it_answers_and_echoes(self):
        ws = WsFixture()
        self.addCleanup(ws.close)
        first, first_channel = self.connected(ws.url("/chat?room=1"))
        answer, second_channel = self.connect(ws.url("/chat?room=2"))
        self.assertEqual(answer["status"], 200, answer)
        second = answer["json"]
        self.assertGreater(second, first)
        self.assertEqual(answer["seen"], [{"type": "open"}])

        handshake = ws.connection(1)
        self.assertEqual(handshake.request_line, "GET /chat?room=2 HTTP/1.1")
        self.assertEqual(handshake.headers.get("host"), f"127.0.0.1:{ws.port}")
        self.assertEqual(handshake.headers.get("sec-websocket-version"), "13")
        self.assertNotIn("sec-websocket-protocol", handshake.headers)
        self.assertNotIn("sec-websocket-extensions", handshake.headers)

        for id_, channel, text in [(first, first_channel, "hello ü"),
                                   (second, second_channel, "{\"t\":\"ping\"}")]:
            with self.subTest(id=id_):
                self.assertIsNone(self.ok("ws_send", {"id": id_, "data": text}))
                messages = self.wait_messages(channel, lambda m: len(m) >= 2)
                self.assertEqual(messages, [{"type": "open"}, {"type": "message", "data": text}])
                self.assertEqual([e["seq"] for e in self.entries(channel)], [0, 1])
        server_frames = ws.connection(0).frames + ws.connection(1).frames
        self.assertTrue(all(frame.masked and frame.fin for frame in server_frames))
        self.assertEqual(ws.connection(0).texts(), ["hello ü"])
        # A message the server starts, and a binary one that the bridge drops.
        ws.connection(0).send_frame(0x2, b"\x00\x01")
        ws.connection(0).send_text("from the server")
        self.assertEqual(self.wait_messages(first_channel, lambda m: len(m) >= 3)[2:],
                         [{"type": "message", "data": "from the server"}])
        for id_ in (first, second):
            self.ok("ws_close", {"id": id_})

    def test_a_thousand_frames_keep_their_order(self):
        ws = WsFixture()
        self.addCleanup(ws.close)
        id_, channel = self.connected(ws.url("/"))
        texts = [f"frame {i:04d} " + "x" * (i % 37) for i in range(1000)]
        first = next(self.call_numbers)
        for _ in range(len(texts) - 1):
            next(self.call_numbers)
        statuses = self.session.execute_async(SEND_MANY_SCRIPT, id_, texts, first, timeout=30)
        self.assertEqual(statuses, [200] * len(texts))
        connection = ws.connection(0)
        self.assertTrue(connection.wait_until(lambda c: len(c.texts()) == len(texts), 10))
        self.assertEqual(connection.texts(), texts)
        messages = self.wait_messages(channel, lambda m: len(m) == len(texts) + 1, 10)
        self.assertEqual(messages[1:], [{"type": "message", "data": t} for t in texts])
        self.assertEqual([e["seq"] for e in self.entries(channel)], list(range(len(texts) + 1)))
        self.ok("ws_close", {"id": id_})

    def test_the_end_of_a_connection_is_one_closed_event(self):
        cases = [
            ("close with a code", lambda c: c.send_close(4401, "token expired"),
             [{"type": "closed", "code": 4401, "reason": "token expired"}]),
            ("close without payload", lambda c: c.send_close(),
             [{"type": "closed", "code": 1005, "reason": ""}]),
            ("end of stream", lambda c: c.drop(),
             ["error", {"type": "closed", "code": 1006, "reason": "connection lost"}]),
            ("reset", lambda c: c.drop(reset=True),
             ["error", {"type": "closed", "code": 1006, "reason": "connection lost"}]),
        ]
        for label, end, tail in cases:
            with self.subTest(label):
                ws = WsFixture()
                self.addCleanup(ws.close)
                id_, channel = self.connected(ws.url("/"))
                end(ws.connection(0))
                self.wait_messages(channel, closed_events)
                # Nothing follows: a later delivery comes after whatever the bridge had queued.
                wait_for_a_later_delivery(self.session)
                messages = self.messages(channel)
                self.assertEqual(len(closed_events(messages)), 1, messages)
                self.assertEqual(messages[0], {"type": "open"})
                got = [m["type"] if m["type"] == "error" else m for m in messages[1:]]
                self.assertEqual(got, tail)
                if "error" in tail:
                    self.assertNotEqual(messages[1].get("message", ""), "")
                self.assertIsNone(self.ok("ws_close", {"id": id_}))
                self.assertEqual(self.failure("ws_send", {"id": id_, "data": "late"}),
                                 "socket is closed")

    def test_ws_close_sends_a_close_frame(self):
        ws = WsFixture(close_reply=lambda received: (1000, "bye"))
        self.addCleanup(ws.close)
        id_, channel = self.connected(ws.url("/"))
        self.assertIsNone(self.ok("ws_send", {"id": id_, "data": "last words"}))
        self.assertIsNone(self.ok("ws_close", {"id": id_}))
        connection = ws.connection(0)
        self.assertTrue(connection.wait_until(lambda c: c.close_received is not None))
        self.assertEqual(connection.close_received, (None, ""))  # no status code
        self.assertEqual(connection.texts(), ["last words"])
        self.assertEqual(connection.frames[-1].opcode, 0x8)
        messages = self.wait_messages(channel, closed_events)
        self.assertEqual(messages[-1], {"type": "closed", "code": 1000, "reason": "bye"})
        self.assertTrue(connection.ended.wait(scaled(5)))
        self.assertEqual(self.failure("ws_send", {"id": id_, "data": "x"}), "socket is closed")
        self.assertIsNone(self.ok("ws_close", {"id": id_}))
        self.assertIsNone(self.ok("ws_close", {"id": 4_000_000_000}))  # never issued

    def test_ws_connect_failures_are_texts(self):
        port = refused_port()
        cases = [
            (f"ws://127.0.0.1:{port}/", os.strerror(errno.ECONNREFUSED)),
            ("https://127.0.0.1/socket", "unsupported scheme https"),
            ("ftp://127.0.0.1/socket", "unsupported scheme ftp"),
        ]
        for url, expected in cases:
            with self.subTest(url=url):
                answer, channel = self.connect(url)
                self.assertEqual((answer["status"], answer["json"]), (400, expected))
                wait_for_a_later_delivery(self.session)
                self.assertEqual(self.messages(channel), [])

    def test_a_reload_drops_the_old_loads_connections(self):
        ws = WsFixture()
        self.addCleanup(ws.close)
        id_, _ = self.connected(ws.url("/"))
        connection = ws.connection(0)
        self.session.execute("location.reload()")
        wait_for_page(self.session)
        self.assertTrue(connection.wait_until(lambda c: c.close_received is not None or
                                              c.ended.is_set(), 5))
        self.assertEqual(self.failure("ws_send", {"id": id_, "data": "x"}), "socket is closed")
        self.settle()

    def test_a_connection_that_completes_after_a_reload_is_closed(self):
        handshake = threading.Event()
        ws = WsFixture(handshake_gate=handshake)
        self.addCleanup(ws.close)
        self.addCleanup(handshake.set)
        self.session.execute(CONNECT_THEN_RELOAD_SCRIPT, ws.url("/"), next(self.channels))
        connection = ws.connection(0)  # the TCP connection exists, the handshake is held
        self.session.execute("location.reload()")
        wait_for_page(self.session)
        handshake.set()  # completes only now, after the reload
        self.assertTrue(connection.ended.wait(scaled(5)), "the connection stayed open")
        self.settle()
        # The bridge goes on serving the new load.
        fresh = WsFixture()
        self.addCleanup(fresh.close)
        id_, channel = self.connected(fresh.url("/"))
        self.assertEqual(self.messages(channel), [{"type": "open"}])
        self.ok("ws_close", {"id": id_})


class WsAnswerHeldBack(NetCase):
    """A host whose ws_connect answers 1.5 s late, so that events overtake the answer."""

    environment = {"KELO_TEST_WS_ANSWER_DELAY_MS": "1500"}

    def test_a_close_before_the_answer_still_reaches_the_page(self):
        ws = WsFixture(on_open=lambda c: c.send_close(4000, "at once"))
        self.addCleanup(ws.close)
        started = time.monotonic()
        answer, channel = self.connect(ws.url("/"))
        self.assertGreater(time.monotonic() - started, 1.4)  # the answer was held back
        self.assertEqual(answer["status"], 200, answer)
        self.assertIsInstance(answer["json"], int)
        expected = [{"type": "open"}, {"type": "closed", "code": 4000, "reason": "at once"}]
        self.assertEqual(answer["seen"], expected)
        self.assertEqual(self.messages(channel), expected)
        self.assertIsNone(self.ok("ws_close", {"id": answer["json"]}))


if __name__ == "__main__":
    main()
