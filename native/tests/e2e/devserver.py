"""The fake messenger server for a suite: started inside the suite's namespace on the address
the development build's page and updater use, with its control API."""

import json
import os
import subprocess
import urllib.error
import urllib.request

from host_case import (HOST, ROOT, HostCase, ReadiedClass, end_hosts,  # noqa: F401
                       kelo_webdriver, wait_for_no_host, wait_for_page, wait_until)
# The development build's default server address.
SERVER = "http://127.0.0.1:8787"


def server_call(method, path, body=None, token=None):
    """One JSON request to the devserver (as the user of the access `token`, when given); its
    answer, or a failed assertion with its status."""
    data = None if body is None else json.dumps(body).encode()
    headers = {"Content-Type": "application/json"}
    if token is not None:
        headers["Authorization"] = "Bearer " + token
    request = urllib.request.Request(SERVER + path, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10 * kelo_webdriver.TEST_SCALE) as answer:
            return json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as failure:
        raise AssertionError(f"{method} {path}: {failure.code} {failure.read()!r}") from None


class Devserver:
    """A running devserver; its output goes to `log_path`."""

    def __init__(self, log_path):
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            [os.path.join(ROOT, "node_modules", ".bin", "tsx"),
             os.path.join(ROOT, "devserver", "src", "main.ts"), "--control"],
            stdout=self.log, stderr=subprocess.STDOUT, cwd=ROOT)

        def listening():
            try:
                return server_call("GET", "/__control/sockets") is not None
            except (OSError, AssertionError):
                return False

        try:
            wait_until(listening, 30, "the devserver")
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        self.process.terminate()
        self.process.wait(10 * kelo_webdriver.TEST_SCALE)
        self.log.close()


class HostStarts(ReadiedClass):
    """Tests that start hosts of their own, one after another, against the class's devserver;
    `ready` readies what they share."""

    log_name = "devserver.log"

    @classmethod
    def setUpClass(cls):
        cls.server = Devserver(os.path.join(os.environ["KELO_E2E_WORK"], cls.log_name))
        try:
            cls.driver = kelo_webdriver.Driver()
        except BaseException:
            cls.server.stop()
            raise
        cls.ready_or_end()

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        end_hosts()
        cls.server.stop()

    @classmethod
    def start_host(cls, *arguments):
        """A window of a new host started with `arguments`, once the one before has exited (one
        host per namespace)."""
        wait_for_no_host()
        session = cls.driver.session(HOST, arguments)
        wait_for_page(session)
        return session


class DevserverHostCase(HostCase):
    """A HostCase whose window talks to a devserver of the class, started before the host."""

    log_name = "devserver.log"

    @classmethod
    def setUpClass(cls):
        cls.server = Devserver(os.path.join(os.environ["KELO_E2E_WORK"], cls.log_name))
        try:
            cls.before_host()
            super().setUpClass()
        except BaseException:
            cls.server.stop()
            raise

    @classmethod
    def before_host(cls):
        """What the server must hold before the window's first request (none by default)."""

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.stop()
