"""What every end-to-end suite of the host shares: the host binary from the command line, one
window per test class driven by WebKitWebDriver, and the page-side call of a command."""

import os
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "invoke"))
import kelo_webdriver  # noqa: E402

HOST = sys.argv.pop(1) if len(sys.argv) > 1 else None


def wait_for_page(session, seconds=20):
    """Waits until the page has loaded and the bridge object exists."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if session.execute("return document.readyState === 'complete' && "
                           "!!window.__KELO_BRIDGE__"):
            return
        time.sleep(0.2)
    raise AssertionError("the page did not load")


class HostCase(unittest.TestCase):
    """A test class with the host's window open for all its tests."""

    @classmethod
    def setUpClass(cls):
        cls.driver = kelo_webdriver.Driver()
        cls.session = cls.driver.session(HOST)
        wait_for_page(cls.session)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.driver.close()

    def invoke(self, name, args=None, raw=None, timeout=30):
        """The call as the page makes it: {"status", "json"} or {"status", "bytes"} (base64)."""
        return self.session.execute_async(kelo_webdriver.INVOKE_SCRIPT, name, args or {}, raw,
                                          timeout=timeout)


def main():
    if HOST is None:
        sys.exit(f"usage: {os.path.basename(sys.argv[0])} HOST_BINARY")
    unittest.main(verbosity=2)
