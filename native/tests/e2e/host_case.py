"""What every end-to-end suite of the host shares: the host binary from the command line, one
window per test class driven by WebKitWebDriver, the page-side call of a command, and the host
processes of this network namespace."""

import os
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "invoke"))
import kelo_webdriver  # noqa: E402

HOST = sys.argv.pop(1) if len(sys.argv) > 1 else None
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SCREENSHOTS = os.path.join(ROOT, ".test-artifacts", "screenshots")


def scaled(seconds):
    """`seconds` grown by the machine's slowness (kelo_webdriver.TEST_SCALE): for a limit that
    is not a wait_until's, such as a subprocess's time-out."""
    return seconds * kelo_webdriver.TEST_SCALE


def wait_until(predicate, seconds, what):
    """The predicate's first true value, polled until `seconds` have passed (grown by the
    machine's slowness, kelo_webdriver.TEST_SCALE). An element the page re-rendered while the
    predicate handed it back counts as not there yet: the next poll finds its successor."""
    deadline = time.monotonic() + seconds * kelo_webdriver.TEST_SCALE
    while True:
        try:
            value = predicate()
        except kelo_webdriver.StaleElementError:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def wait_for_page(session, seconds=20):
    """Waits until the page has loaded and the bridge object exists."""
    wait_until(lambda: session.execute("return document.readyState === 'complete' && "
                                       "!!window.__KELO_BRIDGE__"), seconds, "the page")


def opened_urls():
    """The URLs the host handed to the system's handler (the test build logs them)."""
    log = os.path.join(os.environ["KELO_E2E_WORK"], "opened.log")
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as opened:
        return opened.read().split()


def name_download_folder():
    """Names the XDG download folder (the host reads it at its start); gives its path."""
    config = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
        dirs.write('XDG_DOWNLOAD_DIR="$HOME/Загрузки"\n')
    return os.path.join(os.environ["KELO_E2E_WORK"], "home", "Загрузки")


def hosts_in_this_namespace():
    """Processes of the host binary in this network namespace: only they meet the
    single-instance check of a new start (runs in other namespaces never do)."""
    own = os.readlink("/proc/self/ns/net")
    binary = os.path.realpath(HOST)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.path.realpath(f"/proc/{pid}/exe") == binary
                    and os.readlink(f"/proc/{pid}/ns/net") == own):
                found.append(int(pid))
        except OSError:
            pass
    return found


def wait_for_no_host(what="the previous host to exit"):
    """Until no host runs in this namespace: one host per namespace, as a second start would
    hand over to the first and exit."""
    wait_until(lambda: not hosts_in_this_namespace(), 15, what)


def wait_for_exit(pid, seconds):
    """True once process `pid` is gone (or a zombie) within `seconds` (grown by the machine's
    slowness)."""
    deadline = time.monotonic() + scaled(seconds)
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def end_hosts(seconds=5):
    """Waits for the hosts of this namespace to exit, and ends any that do not."""
    for pid in hosts_in_this_namespace():
        if wait_for_exit(pid, seconds):
            continue
        print(f"note: host {pid} still running after its session, ending it", file=sys.stderr)
        try:
            os.kill(pid, signal.SIGTERM)
            if not wait_for_exit(pid, 3):
                os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def exit_status_wrapper(folder, status_file):
    """A script that runs the host with its arguments and writes its exit status to
    `status_file` (WebKitWebDriver starts it in the host's place)."""
    wrapper = os.path.join(folder, "host-wrapper.sh")
    with open(wrapper, "w") as file:
        file.write(f"#!/bin/sh\n'{HOST}' \"$@\"\necho $? > '{status_file}'\n")
    os.chmod(wrapper, 0o755)
    return wrapper


def exit_status(status_file, seconds=10):
    """The exit status the wrapper wrote, once it has."""
    def written():
        if not os.path.exists(status_file):
            return None
        with open(status_file) as file:
            return file.read().strip() or None

    return wait_until(written, seconds, "the host's exit status")


def invoke(session, name, args=None, raw=None, timeout=30):
    """The call as the page makes it: {"status", "json"} or {"status", "bytes"} (base64)."""
    return session.execute_async(kelo_webdriver.INVOKE_SCRIPT, name, args or {}, raw,
                                 timeout=timeout)


def bootstrap_from(session, refresh_token, seconds=60):
    """Stores `refresh_token` as a sign-in does and reloads the page, which bootstraps from it
    into the messenger. The page settles first: a start still refreshing or removing an older
    token must not land after the new one is stored. Generous, for a loaded machine."""
    wait_until(lambda: session.execute(kelo_webdriver.VIEW_SCRIPT) not in (None, "splash"),
               seconds, "the page's start")
    stored = invoke(session, "secure_set", {"key": "refresh_token", "value": refresh_token})
    assert stored == {"status": 200, "json": None}, stored
    session.execute("location.reload()")
    wait_for_page(session, seconds)
    wait_until(lambda: session.execute(kelo_webdriver.VIEW_SCRIPT) == "shell", seconds,
               "the signed-in shell")


# True once the page is at rest: its fonts loaded and no animation or transition with an end
# still running (a spinner's endless one may run on).
AT_REST_SCRIPT = r"""
const running = document.getAnimations().filter((animation) => animation.playState === 'running' &&
  Number.isFinite(animation.effect?.getComputedTiming().endTime ?? Infinity));
return document.fonts.status === 'loaded' && running.length === 0;
"""

# Resolves after the next two frames: what was drawn before has been painted.
PAINTED_SCRIPT = r"""
const done = arguments[0];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


def screenshot(session, name):
    """Saves the window's view as SCREENSHOTS/`name`.png once the page is at rest and painted."""
    wait_until(lambda: session.execute(AT_REST_SCRIPT), 15, "the page to come to rest")
    session.execute_async(PAINTED_SCRIPT)
    session.screenshot(os.path.join(SCREENSHOTS, name + ".png"))


# Opens `url` outside the application as the page's links do, from a link of its own clicked
# (`how` "click") or from a navigation of the window's document ("navigate").
LATER_OPENING_SCRIPT = r"""
const [url, how] = arguments;
if (how === 'navigate') {
  window.location.href = url;
} else {
  const link = Object.assign(document.createElement('a'), { href: url, target: '_blank' });
  link.textContent = 'later';
  document.body.appendChild(link);
  link.click();
  link.remove();
}
"""

_later_openings = iter(range(1, 1_000_000))


def wait_for_a_later_opening(session, how="click"):
    """Proves that what earlier clicks or navigations of the page were to hand to the system's
    handler has been handed over: a new link opened after them the same way, once the handler
    has it, came through the same path behind them."""
    url = f"https://kelo.test/later/{next(_later_openings)}"
    session.execute(LATER_OPENING_SCRIPT, url, how)
    wait_until(lambda: url in opened_urls(), 20, f"the later opening of {url}")
    return url


_later_channels = iter(range(9001, 10_000))


def wait_for_a_later_delivery(session):
    """Proves that the messages the host had queued for the page's channels are delivered: one
    sent on a channel of its own after them, once the page has it, came behind them."""
    channel = next(_later_channels)
    session.execute(kelo_webdriver.COLLECT_SCRIPT)
    answer = invoke(session, "kelo_test_channel", {"count": 1, "onEvent": {"__channel": channel}})
    assert answer == {"status": 200, "json": None}, answer
    wait_until(lambda: session.execute(
        "return ((window.__keloCollected || {})[arguments[0]] || []).length === 1", channel), 20,
        "the later delivery")


class ReadiedClass(unittest.TestCase):
    """A test class whose `ready` readies what its tests share, once its set-up has run; should
    that fail, the class ends there."""

    @classmethod
    def ready(cls):
        """What the class's tests share before the first of them (nothing by default)."""

    @classmethod
    def ready_or_end(cls):
        try:
            cls.ready()
        except BaseException:
            cls.tearDownClass()  # unittest skips it when setUpClass fails
            raise


class HostCase(ReadiedClass):
    """A test class with a host's window open for all its tests. `environment` is given to
    that host only (WebKitWebDriver, and the host it starts, inherit it); `ready` readies
    the window for them."""

    environment = {}

    @classmethod
    def setUpClass(cls):
        wait_for_no_host()
        saved = {name: os.environ.get(name) for name in cls.environment}
        os.environ.update(cls.environment)
        try:
            cls.driver = kelo_webdriver.Driver()
            try:
                cls.session = cls.driver.session(HOST)
                wait_for_page(cls.session)
                [cls.host_pid] = hosts_in_this_namespace()
            except BaseException:
                cls.driver.close()  # unittest skips tearDownClass when setUpClass fails
                raise
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
        cls.ready_or_end()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.driver.close()
        end_hosts()

    def invoke(self, name, args=None, raw=None, timeout=30):
        return invoke(self.session, name, args, raw, timeout)


def main():
    if HOST is None:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} HOST_BINARY")
    unittest.main(verbosity=2)
