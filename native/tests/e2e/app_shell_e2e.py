"""The application shell in the real window: the Inter face for Cyrillic text, the offline splash
in both themes, and the forced-update screen, whose button runs a signed installer in its passive
mode (the host exits 0) or, when the manifest has no installer for this build, shows the error
and checks again on a second press. Screenshots go to .test-artifacts/screenshots/."""

import base64
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import ROOT, SERVER, HostStarts, server_call  # noqa: E402
from host_case import (HOST, HostCase, exit_status, exit_status_wrapper,  # noqa: E402
                       hosts_in_this_namespace, main, wait_for_page, wait_until)
from updater_e2e import MinisignKey  # noqa: E402

WORK = os.environ["KELO_E2E_WORK"]
SCREENSHOTS = os.path.join(ROOT, ".test-artifacts", "screenshots")
PLATFORM = "linux-x86_64-nsis"
FORCED_TITLE = "Нужно обновить приложение"

FONT_SCRIPT = r"""
const done = arguments[0];
document.fonts.load('15px "Inter Variable"', 'Привет, мир').then(
  (faces) => done({
    faces: faces.map((face) => ({ family: face.family, status: face.status,
                                  range: face.unicodeRange })),
    drawn: getComputedStyle(document.body).fontFamily,
  }),
  (failure) => done({ error: String(failure) }));
"""


def body_text(session):
    return session.execute("return document.body.innerText")


def set_theme(session, theme):
    """Stores the theme setting and reloads, as a restart with that setting would."""
    session.execute("localStorage.setItem('kelo.settings', JSON.stringify("
                    "{state: {theme: arguments[0]}, version: 1})); location.reload();", theme)
    wait_for_page(session)


def settled_theme(session, theme):
    wait_until(lambda: session.execute(
        "return document.documentElement.dataset.theme === arguments[0] && "
        "!document.documentElement.classList.contains('theme-animating')", theme),
        10, f"the {theme} theme")


class OfflineWindow(HostCase):
    """A window whose server is out of reach: nothing listens on the development address."""

    def test_the_inter_face_loads_for_cyrillic_text(self):
        loaded = self.session.execute_async(FONT_SCRIPT)
        self.assertNotIn("error", loaded)
        self.assertTrue(loaded["faces"], loaded)
        self.assertTrue(all(face["family"] == "Inter Variable" and face["status"] == "loaded"
                            for face in loaded["faces"]), loaded)
        # The Cyrillic subset is the one the text needed.
        ranges = [face["range"].upper() for face in loaded["faces"]]
        self.assertTrue(any("U+400-45F" in found for found in ranges), loaded)
        self.assertTrue(loaded["drawn"].startswith('"Inter Variable"'), loaded)

    def test_the_offline_splash_in_both_themes(self):
        # A stored session whose server cannot be reached.
        self.assertEqual(self.invoke("secure_set", {"key": "refresh_token",
                                                    "value": "r" * 43})["status"], 200)
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                set_theme(self.session, theme)
                wait_until(lambda: "Нет соединения с сервером" in body_text(self.session), 20,
                           "the offline splash")
                self.assertIn("Повторить", body_text(self.session))
                settled_theme(self.session, theme)
                time.sleep(0.4)
                self.session.screenshot(
                    os.path.join(SCREENSHOTS, f"window-splash-offline-{theme}.png"))


class ForcedUpdateWindow(HostStarts):
    """A host per test against the devserver, whose configuration asks for 0.3.1 at least."""

    log_name = "devserver-app-shell.log"

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(dir=WORK)
        cls.trusted = MinisignKey(cls.keys, "trusted")
        cls.marker = os.path.join(WORK, "shell-installer-ran")
        cls.installer = os.path.join(cls.keys, "kelo-setup")
        with open(cls.installer, "wb") as file:
            file.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{cls.marker}'\nexit 0\n".encode())
            file.write(os.urandom(200_000))
        with open(cls.installer, "rb") as file:
            cls.installer_bytes = file.read()
        # WebKitWebDriver hands its environment to the host it starts.
        os.environ["KELO_TEST_UPDATER_PUBKEY"] = cls.trusted.setting()
        os.environ.pop("KELO_TEST_UPDATER_EXIT_GATE", None)
        cls.status_file = os.path.join(WORK, "app-shell-host-status")
        cls.wrapper = exit_status_wrapper(cls.keys, cls.status_file)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.keys, ignore_errors=True)

    def setUp(self):
        wait_until(lambda: not hosts_in_this_namespace(), 15, "the previous host to exit")
        time.sleep(0.2)  # its wrapper writes the exit status last
        for path in (self.marker, self.status_file):
            if os.path.exists(path):
                os.remove(path)
        server_call("POST", "/__control/reset")
        config = server_call("GET", "/v1/app/config")
        server_call("PUT", "/__control/app-config",
                    {**config, "minVersion": "0.3.1", "latestVersion": "0.3.1",
                     "releaseNotes": "Быстрее запускается\nИсправлены звонки"})

    def tearDown(self):
        for pid in hosts_in_this_namespace():
            os.kill(pid, 15)
        self.session.close()

    def publish(self, platforms):
        server_call("PUT", "/__control/update", {
            "manifest": {"version": "0.3.1", "notes": "Быстрее запускается", "pub_date": None,
                         "platforms": platforms},
            "files": {"kelo-setup": base64.b64encode(self.installer_bytes).decode()},
        })

    def manifest_fetches(self):
        requests = server_call("GET", "/__control/log")["requests"]
        return sum(1 for entry in requests if entry["path"] == "/download/latest.json")

    def start(self):
        self.session = self.driver.session(self.wrapper)
        wait_for_page(self.session)
        wait_until(lambda: FORCED_TITLE in body_text(self.session), 20, "the forced screen")

    def press_update(self):
        [button] = self.session.find_all_css('[data-shell="forced-update"] button')
        self.session.click(button)

    def test_the_button_runs_the_installer_passively_and_the_host_exits_0(self):
        url = SERVER + "/download/files/kelo-setup"
        self.publish({PLATFORM: {"url": url,
                                 "signature": self.trusted.signature(self.installer)}})
        self.start()
        wait_until(lambda: self.session.execute(
            "return !document.querySelector('[data-shell=\"forced-update\"] button[aria-busy]')"),
            20, "the check to finish")
        time.sleep(0.3)
        self.session.screenshot(os.path.join(SCREENSHOTS, "window-forced-update.png"))
        self.press_update()
        wait_until(lambda: os.path.exists(self.marker), 30, "the installer to run")
        with open(self.marker) as file:
            self.assertEqual(file.read().splitlines(), ["--passive", "--relaunch", HOST])
        wait_until(lambda: not hosts_in_this_namespace(), 15, "the host to exit")
        self.assertEqual(exit_status(self.status_file), "0")

    def test_without_an_installer_for_this_build_the_error_shows_and_a_press_checks_again(self):
        self.publish({"windows-x86_64-nsis": {
            "url": SERVER + "/download/files/kelo-setup",
            "signature": self.trusted.signature(self.installer)}})
        self.start()
        wait_until(lambda: "Не удалось проверить обновления" in body_text(self.session), 20,
                   "the check's error")
        # The start's checks (the forced one and the automatic one) are done.
        time.sleep(0.5)
        fetched = self.manifest_fetches()
        self.assertGreaterEqual(fetched, 1)
        self.press_update()
        wait_until(lambda: self.manifest_fetches() == fetched + 1, 20, "a second check")
        wait_until(lambda: "Не удалось проверить обновления" in body_text(self.session), 20,
                   "the error again")
        self.assertFalse(os.path.exists(self.marker))
        self.assertTrue(hosts_in_this_namespace())


if __name__ == "__main__":
    main()
