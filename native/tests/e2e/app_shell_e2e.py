"""The application shell in the real window: the Inter face for Cyrillic text, the offline splash
in both themes, the theme the page picked shown by the next start's window from its first frame,
and the forced-update screen, whose button runs a signed installer in its passive mode (the host
exits 0) or, when the manifest has no installer for this build, shows the error and checks again
on a second press. Screenshots go to .test-artifacts/screenshots/."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import SERVER, server_call  # noqa: E402
from host_case import (HOST, HostCase, exit_status, hosts_in_this_namespace,  # noqa: E402
                       main, screenshot, wait_for_no_host, wait_for_page, wait_until)
from pixels import WindowSampler, is_dark  # noqa: E402
from updater_e2e import InstallerHostStarts  # noqa: E402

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
                screenshot(self.session, f"window-splash-offline-{theme}")


class WindowAtTheNextStart(HostCase):
    """A window whose page picks the dark theme, then the window of the host's next start."""

    def test_the_next_start_shows_the_dark_theme_from_its_first_frame(self):
        set_theme(self.session, "dark")
        settled_theme(self.session, "dark")
        remembered = os.path.join(os.environ["XDG_DATA_HOME"], "chat.kelo.app", "window-theme")

        def told():
            if not os.path.exists(remembered):
                return False
            with open(remembered, encoding="utf-8") as file:
                return file.read() == "dark\n"

        wait_until(told, 10, "the host to hear of the theme")
        self.session.close()
        wait_for_no_host()
        # From before the window is mapped until its page shows: no frame may be light.
        sampler = WindowSampler()
        try:
            type(self).session = self.driver.session(HOST)
            wait_for_page(self.session)
            settled_theme(self.session, "dark")
        finally:
            colours = sampler.stop()
        self.assertTrue(colours, "no frame of the window was seen")
        self.assertEqual([colour for colour in colours if not is_dark(colour)], [])


class ForcedUpdateWindow(InstallerHostStarts):
    """A host per test against the devserver, whose configuration asks for 0.3.1 at least."""

    log_name = "devserver-app-shell.log"

    def setUp(self):
        super().setUp()
        server_call("POST", "/__control/reset")
        config = server_call("GET", "/v1/app/config")
        server_call("PUT", "/__control/app-config",
                    {**config, "minVersion": "0.3.1", "latestVersion": "0.3.1",
                     "releaseNotes": "Быстрее запускается\nИсправлены звонки"})

    def publish_for(self, platform):
        self.publish({platform: {"url": SERVER + "/download/files/kelo-setup",
                                 "signature": self.trusted.signature(self.installer)}},
                     "Быстрее запускается", None)

    def manifest_fetches(self):
        requests = server_call("GET", "/__control/log")["requests"]
        return sum(1 for entry in requests if entry["path"] == "/download/latest.json")

    def start(self):
        self.start_wrapped()
        wait_until(lambda: FORCED_TITLE in body_text(self.session), 20, "the forced screen")

    def press_update(self):
        [button] = self.session.find_all_css('[data-shell="forced-update"] button')
        self.session.click(button)

    def test_the_button_runs_the_installer_passively_and_the_host_exits_0(self):
        self.publish_for(PLATFORM)
        self.start()
        wait_until(lambda: self.session.execute(
            "return !document.querySelector('[data-shell=\"forced-update\"] button[aria-busy]')"),
            20, "the check to finish")
        screenshot(self.session, "window-forced-update")
        self.press_update()
        wait_until(lambda: os.path.exists(self.marker), 30, "the installer to run")
        with open(self.marker) as file:
            self.assertEqual(file.read().splitlines(), ["--passive", "--relaunch", HOST])
        wait_for_no_host("the host to exit")
        self.assertEqual(exit_status(self.status_file), "0")

    def test_without_an_installer_for_this_build_the_error_shows_and_a_press_checks_again(self):
        self.publish_for("windows-x86_64-nsis")
        self.start()
        wait_until(lambda: "Не удалось проверить обновления" in body_text(self.session), 20,
                   "the check's error")
        # The start's two checks (the forced one and the automatic one) have been answered.
        wait_until(lambda: self.manifest_fetches() == 2, 20, "the start's checks")
        self.press_update()
        wait_until(lambda: self.manifest_fetches() == 3, 20, "a check of the press")
        wait_until(lambda: "Не удалось проверить обновления" in body_text(self.session), 20,
                   "the error again")
        self.assertFalse(os.path.exists(self.marker))
        self.assertTrue(hosts_in_this_namespace())


if __name__ == "__main__":
    main()
