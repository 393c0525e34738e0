"""The updater in the real window against the devserver: no update for the default manifest;
with a newer manifest an installer signed by the test key is downloaded with progress, started in
its passive mode, and the host exits 0; an installer with a bad signature is refused and nothing
runs."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import SERVER, HostStarts, server_call  # noqa: E402
from host_case import (HOST, exit_status, exit_status_wrapper,  # noqa: E402
                       hosts_in_this_namespace, invoke, kelo_webdriver, main, wait_for_no_host,
                       wait_for_page, wait_until)

WORK = os.environ["KELO_E2E_WORK"]
INSTALLED_COPY = os.path.join(WORK, "installer-copy")
EXIT_GATE = os.path.join(WORK, "updater-exit-gate")
UPDATER_FOLDER = os.path.join(os.environ["XDG_CACHE_HOME"], "chat.kelo.app", "updater")
PLATFORM = "linux-x86_64-nsis"
CHANNEL = 7

# Starts an update call without waiting for its answer (the host may end before it comes).
START_SCRIPT = r"""
const [name, args] = arguments;
window.__keloAnswer = undefined;
fetch('ipc://localhost/' + encodeURIComponent(name), {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
}).then(async (r) => { window.__keloAnswer = { status: r.status, text: await r.text() }; },
        (e) => { window.__keloAnswer = { error: String(e) }; });
return true;
"""


class MinisignKey:
    """A key pair made by the minisign tool, without a password."""

    def __init__(self, folder, name):
        self.public = os.path.join(folder, name + ".pub")
        self.secret = os.path.join(folder, name + ".key")
        subprocess.run(["minisign", "-G", "-W", "-p", self.public, "-s", self.secret],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def setting(self):
        with open(self.public, "rb") as file:
            return base64.b64encode(file.read()).decode()

    def signature(self, path):
        subprocess.run(["minisign", "-S", "-s", self.secret, "-m", path, "-x", path + ".minisig",
                        "-t", "kelo chat 0.3.1"],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        with open(path + ".minisig", "rb") as file:
            return base64.b64encode(file.read()).decode()


class InstallerHostStarts(HostStarts):
    """A host per test against the class's devserver, trusting a test key, each under a wrapper
    of its own that keeps its exit status (the previous host's wrapper may still be writing).
    The installer the key signs records its arguments in `marker`, runs `installer_steps`, then
    stops before the bytes that follow (which make the download take several chunks)."""

    installer_steps = ""
    exit_gate = None  # the host's exit after an install waits for this file, when named

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(dir=WORK)
        cls.trusted = MinisignKey(cls.keys, "trusted")
        cls.marker = os.path.join(cls.keys, "installer-ran")
        cls.installer = os.path.join(cls.keys, "kelo-setup")
        with open(cls.installer, "wb") as file:
            file.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{cls.marker}'\n"
                       f"{cls.installer_steps}exit 0\n".encode())
            file.write(os.urandom(300_000))
        with open(cls.installer, "rb") as file:
            cls.installer_bytes = file.read()
        # WebKitWebDriver, started next, hands its environment to the hosts it starts.
        os.environ["KELO_TEST_UPDATER_PUBKEY"] = cls.trusted.setting()
        if cls.exit_gate:
            os.environ["KELO_TEST_UPDATER_EXIT_GATE"] = cls.exit_gate
        else:
            os.environ.pop("KELO_TEST_UPDATER_EXIT_GATE", None)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.keys, ignore_errors=True)

    def setUp(self):
        wait_for_no_host()
        for path in (self.marker, self.exit_gate):
            if path and os.path.exists(path):
                os.remove(path)
        own = tempfile.mkdtemp(dir=self.keys)
        self.status_file = os.path.join(own, "host-status")
        self.wrapper = exit_status_wrapper(own, self.status_file)
        self.session = None

    def tearDown(self):
        # A host still running (it refused the update) is ended by its process id.
        for pid in hosts_in_this_namespace():
            os.kill(pid, 15)
        if self.session is not None:
            self.session.close()

    def start_wrapped(self):
        """The window of a host under this test's wrapper."""
        self.session = self.driver.session(self.wrapper)
        wait_for_page(self.session)
        return self.session

    def publish(self, platforms, notes, date):
        server_call("PUT", "/__control/update", {
            "manifest": {"version": "0.3.1", "notes": notes, "pub_date": date,
                         "platforms": platforms},
            "files": {"kelo-setup": base64.b64encode(self.installer_bytes).decode()},
        })


class Updater(InstallerHostStarts):
    log_name = "devserver-updater.log"
    installer_steps = f"cp \"$0\" '{INSTALLED_COPY}'\n"
    exit_gate = EXIT_GATE

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stranger = MinisignKey(cls.keys, "stranger")

    def setUp(self):
        super().setUp()
        if os.path.exists(INSTALLED_COPY):
            os.remove(INSTALLED_COPY)
        server_call("PUT", "/__control/update", {"manifest": None})
        server_call("DELETE", "/__control/log")
        self.start_wrapped()

    def invoke(self, name, args):
        return invoke(self.session, name, args, timeout=40)

    def publish_signed(self, signature):
        url = SERVER + "/download/files/kelo-setup"
        self.publish({PLATFORM: {"url": url, "signature": signature}}, "Faster start",
                     "2026-12-15T12:00:00Z")

    def check_offers_the_new_version(self):
        answer = self.invoke("plugin:updater|check", {"timeout": 20000})
        self.assertEqual(answer["status"], 200, answer)
        handle = answer["json"]
        self.assertEqual({k: handle[k] for k in ("version", "currentVersion", "body", "date")},
                         {"version": "0.3.1", "currentVersion": "0.3.0", "body": "Faster start",
                          "date": "2026-12-15T12:00:00Z"})
        self.assertIsInstance(handle["rid"], int)
        return handle["rid"]

    def test_the_default_manifest_offers_no_update(self):
        self.assertEqual(self.invoke("plugin:updater|check", {"timeout": 20000}),
                         {"status": 200, "json": None})
        paths = [entry["path"] for entry in server_call("GET", "/__control/log")["requests"]]
        self.assertIn("/download/latest.json", paths)

    def test_a_bad_signature_answers_its_text_and_nothing_runs(self):
        self.publish_signed(self.stranger.signature(self.installer))
        rid = self.check_offers_the_new_version()
        answer = self.invoke("plugin:updater|download_and_install",
                             {"rid": rid, "onEvent": {"__channel": CHANNEL}})
        self.assertEqual(answer["status"], 400, answer)
        self.assertTrue(answer["json"].startswith("the installer's signature is invalid: "),
                        answer["json"])
        self.assertIn("not with the trusted key", answer["json"])
        # The host lives on (a later call is answered), nothing ran, and no installer file was
        # written.
        self.assertEqual(self.invoke("plugin:os|platform", {}), {"status": 200, "json": "linux"})
        self.assertTrue(hosts_in_this_namespace())
        self.assertFalse(os.path.exists(self.marker))
        leftovers = os.listdir(UPDATER_FOLDER) if os.path.isdir(UPDATER_FOLDER) else []
        self.assertEqual([name for name in leftovers if name.startswith("kelo-update-")], [])

    def test_download_and_install_streams_progress_runs_the_installer_and_exits_0(self):
        self.publish_signed(self.trusted.signature(self.installer))
        rid = self.check_offers_the_new_version()
        self.session.execute(kelo_webdriver.COLLECT_SCRIPT)
        self.session.execute(START_SCRIPT, "plugin:updater|download_and_install",
                             {"rid": rid, "onEvent": {"__channel": CHANNEL}})

        wait_until(lambda: os.path.exists(self.marker) and os.path.exists(INSTALLED_COPY), 30,
                   "the installer to run")
        with open(self.marker) as file:
            self.assertEqual(file.read().splitlines(), ["--passive", "--relaunch", HOST])
        with open(INSTALLED_COPY, "rb") as file:
            self.assertEqual(file.read(), self.installer_bytes)

        def events():
            collected = self.session.execute(
                f"return (window.__keloCollected || {{}})[{CHANNEL}] || [];")
            messages = [entry["message"] for entry in sorted(collected, key=lambda e: e["seq"])]
            return messages if messages and messages[-1]["event"] == "Finished" else None

        messages = wait_until(events, 10, "the Finished event")
        self.assertEqual(messages[0],
                         {"event": "Started", "data": {"contentLength": len(self.installer_bytes)}})
        progress = messages[1:-1]
        self.assertGreater(len(progress), 1)
        self.assertTrue(all(m["event"] == "Progress" for m in progress), progress)
        self.assertEqual(sum(m["data"]["chunkLength"] for m in progress),
                         len(self.installer_bytes))

        # Now the host may end: it does, by itself, with status 0.
        open(EXIT_GATE, "w").close()
        wait_for_no_host("the host to exit")
        self.assertEqual(exit_status(self.status_file), "0")


if __name__ == "__main__":
    main()
