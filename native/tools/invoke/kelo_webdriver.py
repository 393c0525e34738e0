"""A small WebDriver client (standard library only) for driving the kelo chat host.

WebKitWebDriver starts the host itself (`webkitgtk:browserOptions` with the binary and
`--automation`) and talks to it over loopback; everything here stays on 127.0.0.1.
"""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

# How much slower than the reference machine the tests may run here (scripts/test-scale.mjs,
# which the end-to-end runner exports): the time-outs of scripts run in the page grow by it.
TEST_SCALE = max(1.0, float(os.environ.get("KELO_TEST_SCALE") or 1))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriverError(Exception):
    pass


class StaleElementError(WebDriverError):
    """The page replaced an element between finding it and handing it back; asking again
    finds the new one."""


class Driver:
    """One WebKitWebDriver process on a loopback port."""

    def __init__(self, port=None, executable="WebKitWebDriver"):
        self.port = port or free_port()
        # What WebKitWebDriver and the host it starts print goes to the terminal with
        # KELO_E2E_VERBOSE, to the file KELO_E2E_LOG names, or nowhere.
        log = os.environ.get("KELO_E2E_LOG")
        if os.environ.get("KELO_E2E_VERBOSE"):
            stderr = None
        elif log:
            stderr = open(log, "ab")
        else:
            stderr = subprocess.DEVNULL
        self.process = subprocess.Popen(
            [executable, f"--port={self.port}", "--host=127.0.0.1"],
            stdout=subprocess.DEVNULL,
            stderr=stderr,
        )
        if stderr not in (None, subprocess.DEVNULL):
            stderr.close()  # the child has its own copy
        deadline = time.monotonic() + 10 * TEST_SCALE
        while time.monotonic() < deadline:
            try:
                self.request("GET", "/status")
                return
            except (OSError, WebDriverError):
                time.sleep(0.1)
        self.close()
        raise WebDriverError("WebKitWebDriver did not start")

    def request(self, method, path, body=None, timeout=60):
        """One WebDriver command; `timeout` seconds (grown by TEST_SCALE) for its answer."""
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}",
            data=data,
            method=method,
            headers={"Content-Type": "application/json"},
        )
        try:
            with urllib.request.urlopen(req, timeout=timeout * TEST_SCALE) as answer:
                return json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as failure:
            text = failure.read().decode(errors="replace")
            kind = StaleElementError if _error_code(text) == "stale element reference" \
                else WebDriverError
            raise kind(f"{method} {path}: {failure.code} {text}") from None

    def session(self, host_binary, args=()):
        return Session(self, host_binary, list(args))

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


def _error_code(text):
    """The WebDriver error code of a failed answer's body, or None."""
    try:
        return json.loads(text)["value"]["error"]
    except (ValueError, KeyError, TypeError):
        return None


def _element_id(element):
    """The id in a found element's reference ({"element-6066-…": id})."""
    return next(iter(element.values()))


class Session:
    """A WebDriver session whose browser is the kelo chat host."""

    def __init__(self, driver, host_binary, args, session_id=None):
        self.driver = driver
        if session_id is None:
            capabilities = {
                "capabilities": {
                    "alwaysMatch": {
                        "webkitgtk:browserOptions": {
                            "binary": host_binary,
                            "args": ["--automation", *args],
                        }
                    }
                }
            }
            created = driver.request("POST", "/session", capabilities)
            session_id = created["value"]["sessionId"]
        self.id = session_id

    def _path(self, suffix):
        return f"/session/{self.id}{suffix}"

    def _execute_sync(self, script, args, **request):
        return self.driver.request(
            "POST", self._path("/execute/sync"), {"script": script, "args": list(args)}, **request
        )["value"]

    def execute(self, script, *args):
        return self._execute_sync(script, args)

    def execute_unless_lost(self, script, *args, timeout=5):
        """As execute, but None when no answer comes within `timeout` seconds (grown by
        TEST_SCALE). A script that reaches the page while its document is being replaced can go
        unanswered; later ones are answered. For waits that ask again."""
        try:
            return self._execute_sync(script, args, timeout=timeout)
        except TimeoutError:
            return None
        except urllib.error.URLError as failure:
            if isinstance(failure.reason, TimeoutError):
                return None
            raise

    def execute_async(self, script, *args, timeout=30):
        """Runs `script` with `done` (the last argument) to call with the result, within
        `timeout` seconds grown by TEST_SCALE (as every request's own time-out is)."""
        self.driver.request("POST", self._path("/timeouts"),
                            {"script": int(timeout * TEST_SCALE * 1000)})
        return self.driver.request(
            "POST",
            self._path("/execute/async"),
            {"script": script, "args": list(args)},
            timeout=timeout + 10,
        )["value"]

    def window_rect(self):
        return self.driver.request("GET", self._path("/window/rect"))["value"]

    def set_window_rect(self, **rect):
        return self.driver.request("POST", self._path("/window/rect"), rect)["value"]

    def url(self):
        return self.driver.request("GET", self._path("/url"))["value"]

    def switch_to_frame(self, element_or_none):
        self.driver.request("POST", self._path("/frame"), {"id": element_or_none})

    def find_css(self, selector):
        return self.driver.request(
            "POST", self._path("/element"), {"using": "css selector", "value": selector}
        )["value"]

    def find_all_css(self, selector):
        return self.driver.request(
            "POST", self._path("/elements"), {"using": "css selector", "value": selector}
        )["value"]

    def click(self, element):
        """Clicks the element as a person does: scrolled into view, at its centre. The page
        sees a user gesture (a script's element.click() is none), which clipboard reads need."""
        self.driver.request("POST", self._path(f"/element/{_element_id(element)}/click"), {})

    def send_keys(self, element, text):
        """Focuses the element and types `text` into it key by key, as a person does."""
        self.driver.request(
            "POST", self._path(f"/element/{_element_id(element)}/value"), {"text": text}
        )

    def screenshot(self, path):
        """Saves what the window's web view shows as a PNG file at `path`."""
        encoded = self.driver.request("GET", self._path("/screenshot"))["value"]
        folder = os.path.dirname(path)
        if folder:
            os.makedirs(folder, exist_ok=True)
        with open(path, "wb") as file:
            file.write(base64.b64decode(encoded))

    def close(self):
        try:
            self.driver.request("DELETE", self._path(""), timeout=10)
        except (OSError, WebDriverError):
            pass


# The page-side call, as web/src/platform/bridge.ts makes it: a POST to ipc://localhost/<name>
# with JSON arguments or raw bytes, answered 200 (JSON or bytes) or 400 (the failure text).
INVOKE_SCRIPT = r"""
const [name, args, raw, done] = arguments;
const init = { method: 'POST', headers: {} };
if (raw) {
  init.body = Uint8Array.from(atob(raw.base64), (c) => c.charCodeAt(0));
  init.headers = { ...raw.headers, 'Content-Type': 'application/octet-stream' };
} else {
  init.body = JSON.stringify(args);
  init.headers = { 'Content-Type': 'application/json' };
}
fetch('ipc://localhost/' + encodeURIComponent(name), init).then(async (response) => {
  const type = response.headers.get('content-type') || '';
  if (type.startsWith('application/octet-stream')) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    done({ status: response.status, bytes: btoa(String.fromCharCode(...bytes)) });
  } else {
    const text = await response.text();
    done({ status: response.status, json: text === '' ? null : JSON.parse(text) });
  }
}, (failure) => done({ error: String(failure) })).catch((failure) => done({ error: String(failure) }));
"""

# Installs a collecting deliver(), as the page's bridge does, and keeps the messages per channel.
# The page's own bridge client may install its deliver() later (its script loads when it loads):
# that one is kept and still gets every message, but it no longer takes the collector's place.
COLLECT_SCRIPT = r"""
const bridge = window.__KELO_BRIDGE__;
window.__keloCollected = window.__keloCollected || {};
if (!bridge.__keloCollecting) {
  let pageDeliver = typeof bridge.deliver === 'function' ? bridge.deliver : null;
  const collect = (channel, seq, message) => {
    (window.__keloCollected[channel] = window.__keloCollected[channel] || []).push({ seq, message });
    if (pageDeliver) pageDeliver(channel, seq, message);
  };
  Object.defineProperty(bridge, 'deliver', {
    configurable: true,
    get: () => collect,
    set: (deliver) => { pageDeliver = deliver; },
  });
  bridge.__keloCollecting = true;
}
return true;
"""

# The root view the page shows (its switching container's data-view: splash, auth or shell), or
# None before the page has rendered it.
VIEW_SCRIPT = r"""
const view = document.querySelector('[data-view]');
return view ? view.dataset.view : null;
"""
