"""The settings in the real window, signed in against the devserver: the DNS choices reach the
host through net_set_dns (an http address is refused with the host's text and changes nothing),
the check names a literal address, a custom choice left unapplied reaches the host at the next
start; the update check against the devserver's signed manifest; the backup codes saved into the
download folder; no speaker chooser, which the web view cannot serve, and device choosers drawn
in the dark theme's colours."""

import json
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import SERVER, DevserverHostCase, HostStarts, server_call  # noqa: E402
from host_case import (bootstrap_from, invoke, kelo_webdriver, main,  # noqa: E402
                       name_download_folder, screenshot, wait_until)
from app_shell_e2e import settled_theme  # noqa: E402
from pixels import is_dark, view_colour  # noqa: E402
from updater_e2e import PLATFORM, MinisignKey  # noqa: E402

WORK = os.environ["KELO_E2E_WORK"]
LOOPBACK_DOH = "https://127.0.0.1:8443/dns-query"

# The element of the open settings whose text is exactly `text` (a button, a choice), or null.
FIND_SCRIPT = r"""
const [selector, text] = arguments;
const root = document.querySelector('[role="dialog"]') || document;
return [...root.querySelectorAll(selector)].find((el) => el.textContent.trim() === text) || null;
"""

# Types into the settings field labelled `label` as the keyboard would, for React's handlers.
TYPE_SCRIPT = r"""
const [label, value] = arguments;
const field = [...document.querySelectorAll('[role="dialog"] input')]
  .find((input) => [...input.labels].some((found) => found.textContent.trim() === label));
if (!field) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
field.dispatchEvent(new Event('input', { bubbles: true }));
return true;
"""

# The box of the open settings' control labelled `label` (its left, right, top and bottom) and
# the background colour the page gives it, as [r, g, b].
CONTROL_SCRIPT = r"""
const [label] = arguments;
const found = [...document.querySelectorAll('[role="dialog"] label')]
  .find((element) => element.textContent.trim() === label);
const control = found && document.getElementById(found.htmlFor);
if (!control) return null;
const { left, right, top, bottom } = control.getBoundingClientRect();
const colour = getComputedStyle(control).backgroundColor.match(/\d+/g).slice(0, 3).map(Number);
return { left, right, top, bottom, colour };
"""


def sign_in(session, phone, **fields):
    """An account made through the control API whose session the window then holds."""
    created = server_call("POST", "/__control/users",
                          {"phone": phone, "displayName": "Анна", "session": True, **fields})
    token = created["session"]["tokens"]["refreshToken"]
    bootstrap_from(session, token)
    return created


def stored_dns(session):
    settings = json.loads(session.execute("return localStorage.getItem('kelo.settings')") or "{}")
    return settings.get("state", {}).get("dns")


def host_dns(session):
    answer = invoke(session, "net_dns_status")
    assert answer["status"] == 200, answer
    return answer["json"]["mode"]


class SettingsSteps:
    """Drives the settings dialog of `self.session` as a person does."""

    def text(self):
        return self.session.execute("return document.body.innerText")

    def wait_text(self, text, seconds=20):
        wait_until(lambda: text in self.text(), seconds, repr(text))

    def element(self, selector, text):
        return wait_until(lambda: self.session.execute(FIND_SCRIPT, selector, text), 15,
                          f"{selector} {text!r}")

    def press(self, text, selector="button"):
        self.session.click(self.element(selector, text))

    def type(self, label, value):
        wait_until(lambda: self.session.execute(TYPE_SCRIPT, label, value), 15, repr(label))

    def screenshot(self, name):
        screenshot(self.session, name)

    def open_section(self, label):
        if not self.session.execute("return !!document.querySelector('[role=\"dialog\"] nav')"):
            [button, *_] = wait_until(
                lambda: self.session.find_all_css('button[aria-label="Настройки"]'), 15,
                "the settings button")
            self.session.click(button)
        self.session.click(self.element("nav button", label))
        self.element("h2, h1, h3", label)

    def choose_dns(self, label):
        # Once it takes a click: the choices wait while a choice is being applied, which the
        # host may have taken before the page has its answer.
        self.session.click(wait_until(lambda: self.session.execute(
            "return [...document.querySelectorAll('[role=\"radio\"]')]"
            ".find((el) => el.textContent.startsWith(arguments[0]) && !el.disabled) || null",
            label), 15, label))


class SettingsWindow(SettingsSteps, DevserverHostCase):
    """One window signed in for all the tests."""

    log_name = "devserver-settings.log"

    @classmethod
    def setUpClass(cls):
        cls.downloads = name_download_folder()
        cls.keys = tempfile.mkdtemp(dir=WORK)
        cls.trusted = MinisignKey(cls.keys, "trusted")
        cls.environment = {"KELO_TEST_UPDATER_PUBKEY": cls.trusted.setting()}
        super().setUpClass()

    @classmethod
    def ready(cls):
        cls.account = sign_in(cls.session, "+79161230001", username="anna_window",
                              twoFactor=True)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.keys, ignore_errors=True)

    def tearDown(self):
        self.session.execute("document.dispatchEvent(new KeyboardEvent('keydown', "
                             "{key: 'Escape', bubbles: true}))")
        wait_until(lambda: not self.session.execute(
            "return !!document.querySelector('[role=\"dialog\"]')"), 10, "the dialog to close")

    def test_dns_choices_reach_the_host_and_a_refused_address_changes_nothing(self):
        self.open_section("Сеть и DNS")
        # The start handed the stored mode over (the web view's data outlives a host).
        self.assertEqual(host_dns(self.session), stored_dns(self.session) or {"mode": "google"})
        self.choose_dns("Google Public DNS")
        wait_until(lambda: host_dns(self.session) == {"mode": "google"}, 10, "the google mode")

        self.choose_dns("Системный")
        wait_until(lambda: host_dns(self.session) == {"mode": "system"}, 10, "the system mode")
        self.wait_text("Настройки DNS применены")
        self.assertEqual(stored_dns(self.session), {"mode": "system"})

        # Recorded, not applied: the host keeps its mode.
        self.choose_dns("Свой DoH-сервер")
        self.element("label", "Адрес DoH JSON API")
        recorded = stored_dns(self.session)
        self.assertEqual(recorded["mode"], "custom")
        self.assertTrue(recorded["url"].startswith("https://"), recorded)
        self.assertEqual(host_dns(self.session), {"mode": "system"})

        self.type("Адрес DoH JSON API", "http://127.0.0.1:8053/dns-query")
        self.press("Применить")
        self.wait_text("custom DoH endpoint must use https")
        self.assertEqual(stored_dns(self.session), recorded)
        self.assertEqual(host_dns(self.session), {"mode": "system"})

        self.type("Адрес DoH JSON API", LOOPBACK_DOH)
        self.press("Применить")
        applied = {"mode": "custom", "url": LOOPBACK_DOH}
        wait_until(lambda: host_dns(self.session) == applied, 10, "the custom mode")
        self.assertEqual(stored_dns(self.session), applied)

        # The server's address is a literal: no resolver is asked.
        self.press("Проверить")
        self.wait_text("127.0.0.1 · IP-адрес")
        self.screenshot("window-settings-network")

        self.choose_dns("Google Public DNS")
        wait_until(lambda: host_dns(self.session) == {"mode": "google"}, 10, "the google mode")

    def test_the_update_check_reads_the_devservers_manifest(self):
        server_call("PUT", "/__control/update", {"manifest": None})
        self.addCleanup(server_call, "PUT", "/__control/update", {"manifest": None})
        self.open_section("Обновления")
        self.press("Проверить")
        self.wait_text("У вас последняя версия")

        installer = os.path.join(self.keys, "kelo-setup")
        with open(installer, "wb") as file:
            file.write(b"#!/bin/sh\nexit 0\n")
        server_call("PUT", "/__control/update", {
            "manifest": {"version": "0.3.1", "notes": "Быстрее запускается", "pub_date": None,
                         "platforms": {PLATFORM: {
                             "url": SERVER + "/download/files/kelo-setup",
                             "signature": self.trusted.signature(installer)}}}})
        self.press("Проверить")
        self.wait_text("Доступна версия 0.3.1")
        self.element("button", "Установить")
        self.assertIn("Быстрее запускается", self.text())
        self.screenshot("window-settings-updates")

    def test_new_backup_codes_download_into_the_download_folder(self):
        self.open_section("Безопасность")
        self.wait_text("Двухэтапная проверка включена")
        self.press("Новые резервные коды")
        self.type("Код из приложения или резервный код",
                  f"  {self.account['twoFactor']['backupCodes'][0]}  ")
        self.press("Получить новые коды")
        codes = wait_until(lambda: self.session.execute(
            "return [...document.querySelectorAll('[aria-label=\"Резервные коды\"] li')]"
            ".map((item) => item.textContent.trim())"), 15, "the new codes")
        self.assertNotIn(self.account["twoFactor"]["backupCodes"][0], codes)

        self.press("Скачать .txt")
        saved = os.path.join(self.downloads, "kelo-chat-backup-codes.txt")
        wait_until(lambda: os.path.exists(saved), 15, "the saved codes")
        with open(saved, encoding="utf-8") as file:
            wait_until(lambda: file.seek(0) == 0 and file.read() == "\n".join(codes), 5,
                       "the file's whole text")

    def test_the_calls_section_offers_no_speaker_chooser(self):
        self.open_section("Звонки и камера")
        self.element("label", "Микрофон")
        self.assertFalse(self.session.execute(
            "return 'setSinkId' in HTMLMediaElement.prototype"))
        self.assertNotIn("Динамики", self.text())

    def test_the_device_choosers_are_drawn_in_the_dark_themes_colours(self):
        self.open_section("Оформление")
        self.press("Тёмная", '[role="radio"]')
        try:
            settled_theme(self.session, "dark")
            self.open_section("Звонки и камера")
            chooser = wait_until(lambda: self.session.execute(CONTROL_SCRIPT, "Микрофон"), 15,
                                 "the microphone chooser")
            # Between the option's text and the arrow: the chooser's own face, in the colour the
            # page gives it, not one the toolkit draws.
            shown = view_colour(self.session, "window-settings-calls-dark", chooser["right"] - 50,
                                (chooser["top"] + chooser["bottom"]) / 2)
            self.assertTrue(is_dark(shown), shown)
            for channel, wanted in zip(shown, chooser["colour"]):
                self.assertLessEqual(abs(channel - wanted), 3, (shown, chooser["colour"]))
        finally:
            self.open_section("Оформление")
            self.press("Системная", '[role="radio"]')


class DnsAtTheNextStart(SettingsSteps, HostStarts):
    """A custom choice left unapplied is what the next start of the host hands over."""

    log_name = "devserver-settings-restart.log"

    def test_an_unapplied_custom_choice_reaches_the_host_after_a_restart(self):
        self.session = self.start_host()
        try:
            sign_in(self.session, "+79161230002", username="anna_restart")
            self.open_section("Сеть и DNS")
            self.choose_dns("Системный")
            wait_until(lambda: host_dns(self.session) == {"mode": "system"}, 10, "system")
            self.choose_dns("Свой DoH-сервер")
            self.type("Адрес DoH JSON API", LOOPBACK_DOH)
            self.press("Применить")
            wait_until(lambda: host_dns(self.session) == {"mode": "custom", "url": LOOPBACK_DOH},
                       10, "the applied address")
            self.choose_dns("Системный")
            wait_until(lambda: host_dns(self.session) == {"mode": "system"}, 10, "system")
            # Chosen again: the address the host took is recorded, never an edit it has not seen.
            self.choose_dns("Свой DoH-сервер")
            self.type("Адрес DoH JSON API", "https://unapplied.kelo.test/dns-query")
            self.choose_dns("Системный")
            wait_until(lambda: host_dns(self.session) == {"mode": "system"}, 10, "system")
            self.choose_dns("Свой DoH-сервер")
            self.assertEqual(stored_dns(self.session), {"mode": "custom", "url": LOOPBACK_DOH})
            self.assertEqual(host_dns(self.session), {"mode": "system"})
        finally:
            self.session.close()

        self.session = self.start_host()
        try:
            wait_until(lambda: self.session.execute(kelo_webdriver.VIEW_SCRIPT) == "shell", 20,
                       "the shell after the restart")
            wait_until(lambda: host_dns(self.session) == {"mode": "custom", "url": LOOPBACK_DOH},
                       10, "the recorded mode at the host")
        finally:
            self.session.close()


if __name__ == "__main__":
    main()
