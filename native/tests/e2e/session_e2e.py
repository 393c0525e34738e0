"""A desktop session against the fake messenger server: signed in through the server's API, the
page bootstraps from the refresh token the Secret Service holds, its realtime client connects
through the host's WebSocket bridge, and all of it survives a restart of the host. Links reach
the window from a second start and through the desktop's handler for kelochat: links; the Google
sign-in comes back through one; the code step's paste button reads the clipboard. In the
signed-in window the chat list is driven with real X pointer events: the row's own menu, the
header that drags the window; the chat info copies its invitation link to the X clipboard, and an
invitation from a later start opens its preview, which joins. Screenshots go to
.test-artifacts/screenshots/."""

import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import ROOT, SERVER, DevserverHostCase, HostStarts, server_call  # noqa: E402
from desktop import drag_window, main_window, xdotool  # noqa: E402
from host_case import (HOST, SCREENSHOTS, bootstrap_from, exit_status,  # noqa: E402
                       exit_status_wrapper, invoke, kelo_webdriver, main, opened_urls, scaled,
                       screenshot, wait_for_a_later_opening, wait_for_no_host, wait_until)

PHONE = "+79161234567"


def sign_in_through_the_api():
    """A one-time code sign-in as a client makes it; the server's tokens."""
    device = {"deviceId": "e2e-desktop-device", "deviceName": "e2e", "os": "linux",
              "appVersion": "0.0.0"}
    asked = server_call("POST", "/v1/auth/otp/request",
                        {"phone": PHONE, "deviceId": device["deviceId"]})
    code = server_call("GET", "/__control/otp?phone=" + urllib.request.quote(PHONE))["code"]
    verified = server_call("POST", "/v1/auth/otp/verify", {
        "requestId": asked["requestId"], "phone": PHONE, "code": code, "device": device})
    return verified["tokens"]


def sign_in_and_bootstrap(session):
    """Signs in through the server's API, stores the refresh token as the page does and reloads
    the page, which bootstraps from it into the messenger; the server's tokens."""
    tokens = sign_in_through_the_api()
    bootstrap_from(session, tokens["refreshToken"])
    return tokens


def files_under(folder):
    for parent, _, names in os.walk(folder):
        for name in names:
            yield os.path.join(parent, name)


class DesktopSession(HostStarts):
    def shown_view(self, session):
        """The root view the page shows: splash, auth or shell."""
        return session.execute(kelo_webdriver.VIEW_SCRIPT)

    def user_sockets(self):
        return server_call("GET", "/__control/sockets")["authenticated"]

    def test_a_signed_in_session_survives_a_restart_of_the_host(self):
        server_call("POST", "/__control/users",
                    {"phone": PHONE, "displayName": "Анна", "username": "anna_desktop"})
        session = self.start_host()
        try:
            # Nothing stored yet: the page settles signed out.
            wait_until(lambda: self.shown_view(session) == "auth", 20, "signed out")
            tokens = sign_in_and_bootstrap(session)
            wait_until(lambda: len(self.user_sockets()) == 1, 20, "the realtime connection")
            first_socket = self.user_sockets()[0]
        finally:
            session.close()

        # The host is gone, and so is its connection.
        wait_for_no_host("the host to exit")
        wait_until(lambda: not self.user_sockets(), 15, "the connection to close")

        server_call("DELETE", "/__control/log")
        session = self.start_host()
        try:
            wait_until(lambda: self.shown_view(session) == "shell", 20, "the second bootstrap")
            served = server_call("GET", "/__control/log")["requests"]
            self.assertIn(("GET", "/v1/me", 200),
                          [(entry["method"], entry["path"], entry["status"]) for entry in served])
            sockets = wait_until(self.user_sockets, 20, "the realtime connection again")
            self.assertEqual(sockets[0]["userId"], first_socket["userId"])
            self.assertEqual(sockets[0]["sessionId"], first_socket["sessionId"])
            # The token was rotated by each refresh: the one the Secret Service holds now is
            # neither the first one nor anywhere in the host's or the web view's files.
            stored = invoke(session, "secure_get", {"key": "refresh_token"})["json"]
            self.assertIsInstance(stored, str)
            self.assertNotEqual(stored, tokens["refreshToken"])
            work = os.environ["KELO_E2E_WORK"]
            for folder in ("home", "data", "cache", "config"):
                for path in files_under(os.path.join(work, folder)):
                    with open(path, "rb") as file:
                        content = file.read()
                    for token in (stored, tokens["refreshToken"]):
                        self.assertNotIn(token.encode(), content, path)
        finally:
            session.close()


WORK = os.environ["KELO_E2E_WORK"]
DESKTOP_FILE = os.path.join(ROOT, "native", "config", "kelo-chat.desktop")
INVITE = "kelochat://join/AbCdEf12"
STALE = "Сессия входа через Google устарела. Попробуйте ещё раз"

# The element of `selector` whose trimmed text or accessible label is the text (or, when the third
# argument is true, contains it), or null.
FIND_SCRIPT = r"""
const [selector, text, partly] = arguments;
return [...document.querySelectorAll(selector)].find((element) => {
  const shown = element.textContent.trim();
  return (partly ? shown.includes(text) : shown === text) ||
    element.getAttribute('aria-label') === text;
}) ?? null;
"""

# Keeps, in the order they appear, the references of the chat previews the page shows (each one
# a new element of its own).
RECORD_PREVIEWS_SCRIPT = r"""
const shown = (window.__keloPreviews = []);
const seen = new WeakSet();
const record = () => {
  for (const place of document.querySelectorAll('[data-shell="chat-preview"]')) {
    if (seen.has(place)) continue;
    seen.add(place);
    shown.push([place.dataset.previewKind, place.dataset.previewValue]);
  }
};
new MutationObserver(record).observe(document.body, { childList: true, subtree: true });
record();
return true;
"""


def body_text(session):
    return session.execute("return document.body.innerText")


def element(session, selector, text, partly=False):
    return wait_until(lambda: session.execute(FIND_SCRIPT, selector, text, partly), 20,
                      f"{selector} {text!r}")


def press(session, name):
    """Clicks the button named `name` through WebDriver, as a person does."""
    session.click(element(session, "button", name))


def wizard_step(session):
    return session.execute("return document.querySelector('[data-step]')?.dataset.step ?? null")


def start_later(*arguments):
    """A later start of the program, as a person or another program makes it: it hands its
    arguments to the running window and exits."""
    return subprocess.run([HOST, *arguments], capture_output=True, timeout=scaled(30))


def through_the_consent_page(auth_url, account):
    """What a browser does with the sign-in page the host opened: it sends the page's form with
    `account`; the address the browser is then sent to."""
    with urllib.request.urlopen(auth_url, timeout=10) as answer:
        page = answer.read().decode()
    action = re.search(r'<form method="get" action="([^"]+)"', page).group(1)
    fields = dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', page))
    fields["identity"] = account
    target = urllib.parse.urlsplit(auth_url)
    connection = http.client.HTTPConnection(target.hostname, target.port, timeout=10)
    try:
        connection.request("GET", action + "?" + urllib.parse.urlencode(fields))
        sent_on = connection.getresponse()
        assert sent_on.status == 302, sent_on.status
        return sent_on.getheader("Location")
    finally:
        connection.close()


class LinksAndSignInInTheWindow(HostStarts):
    """A host per test against the devserver: links from a later start and from the desktop's
    handler of kelochat: links (the shipped desktop file registered in this run's own XDG
    folders), the Google sign-in's return, and the code step's paste button."""

    log_name = "devserver-links.log"

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(dir=WORK)
        cls.session = None
        super().setUpClass()

    @classmethod
    def ready(cls):
        cls.install_the_link_handler()
        # Nothing of an earlier sign-in: these tests start signed out.
        cls.start()
        cls.forget_the_sign_in()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def install_the_link_handler(cls):
        """The shipped desktop file, unchanged, registered for the scheme as the README does;
        the `kelo-chat` it names is found on PATH: a wrapper that records the start's exit
        status."""
        for variable in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            assert os.environ[variable].startswith(WORK + os.sep), variable  # never the user's
        programs = os.path.join(cls.folder, "bin")
        os.mkdir(programs)
        cls.status_file = os.path.join(cls.folder, "handled-start-status")
        os.symlink(exit_status_wrapper(cls.folder, cls.status_file),
                   os.path.join(programs, "kelo-chat"))
        applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        shutil.copy(DESKTOP_FILE, applications)
        cls.desktop = {**os.environ, "PATH": programs + os.pathsep + os.environ["PATH"]}
        subprocess.run(["xdg-mime", "default", "kelo-chat.desktop", "x-scheme-handler/kelochat"],
                       env=cls.desktop, check=True, timeout=scaled(30))
        registered = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/kelochat"],
                                    env=cls.desktop, capture_output=True, text=True, timeout=scaled(30))
        assert registered.stdout.strip() == "kelo-chat.desktop", registered

    @classmethod
    def start(cls, *arguments):
        cls.session = cls.start_host(*arguments)
        return cls.session

    @classmethod
    def forget_the_sign_in(cls):
        try:
            invoke(cls.session, "secure_delete", {"key": "refresh_token"})
        finally:
            cls.session.close()
            cls.session = None

    def setUp(self):
        server_call("POST", "/__control/reset")
        self.user = server_call("POST", "/__control/users", {
            "phone": PHONE, "displayName": "Анна", "username": "anna_links",
            "google": "anna@example.test"})["user"]

    def tearDown(self):
        if self.session is not None:
            self.forget_the_sign_in()

    def shown_view(self):
        return self.session.execute(kelo_webdriver.VIEW_SCRIPT)

    def recorded_previews(self):
        return self.session.execute("return window.__keloPreviews")

    def test_a_link_from_a_later_start_or_the_desktop_opens_its_preview_once(self):
        self.start()
        wait_until(lambda: self.shown_view() == "auth", 20, "signed out")
        sign_in_and_bootstrap(self.session)
        self.session.execute(RECORD_PREVIEWS_SCRIPT)

        done = start_later(INVITE)
        self.assertEqual(done.returncode, 0, done.stderr)
        wait_until(lambda: self.recorded_previews() == [["invite", "AbCdEf12"]], 20,
                   "the invitation's preview")

        # The desktop's handler starts the program its desktop file names.
        done = subprocess.run(["gio", "open", "kelochat://c/news_room"], env=self.desktop,
                              capture_output=True, text=True, timeout=scaled(30))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(exit_status(self.status_file, 30), "0")
        wait_until(lambda: len(self.recorded_previews()) == 2, 20, "the channel's preview")
        self.assertEqual(self.recorded_previews()[1], ["username", "news_room"])

        # The invitation again, then a new link: links reach the page in order, so the new one's
        # preview follows the invitation's second arrival, which opened nothing.
        for link in (INVITE, "kelochat://c/last_room"):
            self.assertEqual(start_later(link).returncode, 0)
        wait_until(lambda: len(self.recorded_previews()) >= 3, 20, "the last link's preview")
        self.assertEqual(self.recorded_previews(), [
            ["invite", "AbCdEf12"], ["username", "news_room"], ["username", "last_room"]])
        self.assertEqual(invoke(self.session, "plugin:deep-link|get_current")["json"],
                         ["kelochat://c/last_room"])

    def test_the_google_sign_in_comes_back_through_a_later_start(self):
        self.start()
        wait_until(lambda: self.shown_view() == "auth", 20, "signed out")
        already = len(opened_urls())
        press(self.session, "Войти через Google")
        [auth_url] = wait_until(lambda: opened_urls()[already:], 20, "the Google page to open")
        self.assertTrue(auth_url.startswith(SERVER + "/oauth/google/consent?"), auth_url)

        link = through_the_consent_page(auth_url, "anna@example.test")
        self.assertTrue(link.startswith("kelochat://auth?ticket="), link)
        done = start_later(link)
        self.assertEqual(done.returncode, 0, done.stderr)
        wait_until(lambda: "Вход выполнен" in body_text(self.session), 20, "the success toast")
        wait_until(lambda: self.shown_view() == "shell", 20, "the messenger")
        # Signed in as the account the Google identity belongs to, its token stored.
        sockets = wait_until(lambda: server_call("GET", "/__control/sockets")["authenticated"],
                             20, "the realtime connection")
        self.assertEqual([socket["userId"] for socket in sockets], [self.user["id"]])
        stored = invoke(self.session, "secure_get", {"key": "refresh_token"})["json"]
        self.assertIsInstance(stored, str)

    def test_a_first_start_with_a_google_return_finds_no_sign_in_under_way(self):
        server_call("DELETE", "/__control/log")
        self.start("kelochat://auth?ticket=" + "t" * 43)
        wait_until(lambda: STALE in body_text(self.session), 20, "the stale-session toast")
        wait_until(lambda: self.shown_view() == "auth", 20, "signed out")
        screenshot(self.session, "window-google-stale-return")
        served = server_call("GET", "/__control/log")["requests"]
        self.assertNotIn("/v1/auth/oauth/google/exchange", [entry["path"] for entry in served])

    def test_the_paste_button_fills_the_code_from_the_clipboard_and_verifies(self):
        self.start()
        press(self.session, "Начать")
        wait_until(lambda: wizard_step(self.session) == "phone", 20, "the phone step")
        country = self.session.find_css('button[aria-label^="Страна: "]')
        if self.session.execute("return arguments[0].getAttribute('aria-label')",
                                country) != "Страна: Россия":
            self.session.click(country)
            self.session.send_keys(self.session.find_css('input[aria-label="Поиск страны"]'), "+7")
            self.session.click(element(self.session, '[role="option"]', "Россия", partly=True))
        field = self.session.find_css('[data-step="phone"] input[type="tel"]')
        self.session.send_keys(field, "9161234567")
        self.assertEqual(self.session.execute("return arguments[0].value", field),
                         "916 123-45-67")
        press(self.session, "Получить код")
        wait_until(lambda: wizard_step(self.session) == "code", 20, "the code step")

        code = server_call("GET", "/__control/otp?phone=" + urllib.request.quote(PHONE))["code"]
        # Separators and digits beyond the code's six: only the first six digits count. Offered
        # as GTK, Qt and the browsers offer text: the web view's clipboard reads only the MIME
        # type (xclip's default UTF8_STRING alone reads as empty there).
        copied = f"Код: {code[:3]}-{code[3:]}, 42"
        clipboard_type = ["-selection", "clipboard", "-t", "text/plain;charset=utf-8"]
        clipboard = subprocess.Popen(["xclip", *clipboard_type, "-quiet"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            clipboard.stdin.write(copied.encode())
            clipboard.stdin.close()
            wait_until(lambda: subprocess.run(
                ["xclip", *clipboard_type, "-o"], capture_output=True,
                timeout=10).stdout.decode() == copied, 10, "the clipboard")
            # The check takes a while, so the filled boxes can be seen beside it (both read at
            # once, in one script).
            server_call("POST", "/__control/delays", {
                "method": "POST", "path": "/v1/auth/otp/verify", "ms": int(scaled(4000)),
                "times": 1})
            press(self.session, "Вставить из буфера")
            wait_until(lambda: self.session.execute(
                "return document.querySelector('[aria-label=\"Код подтверждения\"]')?.value === "
                "arguments[0] && document.body.innerText.includes('Проверяем…')", code), 10,
                "the code in its boxes while it is checked")
            # Taken as it is: the check lasts only so long.
            self.session.screenshot(os.path.join(SCREENSHOTS, "window-code-pasted.png"))
            wait_until(lambda: self.shown_view() == "shell", 20, "the messenger")
        finally:
            clipboard.terminate()
            clipboard.wait(5)
        stored = invoke(self.session, "secure_get", {"key": "refresh_token"})["json"]
        self.assertIsInstance(stored, str)


MUTE_FOREVER = "2099-01-01T00:00:00.000Z"
HEADER = "document.querySelector('section[aria-label=\"Чаты\"] > header')"
MENU = "document.querySelector('[role=menu][aria-label=\"Действия с чатом\"]')"


def row(title):
    """A page expression for the chat row titled `title`."""
    return ("[...document.querySelectorAll('[data-chat-row]')]"
            f".find((row) => row.textContent.includes({json.dumps(title)}))")


def menu_item(text):
    return (f"[...({MENU}?.querySelectorAll('[role=menuitem]') ?? [])]"
            f".find((item) => item.textContent === {json.dumps(text)})")


def popup_menus_of(pid):
    """The mapped pop-up menu windows of process `pid`. The web view's own context menu is one;
    the page's menus are drawn inside the page."""
    listed = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                            check=True).stdout
    menus = []
    for window in (line.split()[0] for line in listed.splitlines()
                   if line.strip().startswith("0x")):
        shown = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        if "Map State: IsViewable" not in shown:
            continue
        props = subprocess.run(["xprop", "-id", window, "_NET_WM_PID", "_NET_WM_WINDOW_TYPE"],
                               capture_output=True, text=True).stdout
        if f"_NET_WM_PID(CARDINAL) = {pid}" in props and "_NET_WM_WINDOW_TYPE_POPUP_MENU" in props:
            menus.append(window)
    return menus


class ChatListInTheWindow(DevserverHostCase):
    """A signed-in user's chat list in the wide layout of a first start, driven by X pointer
    events as a person's mouse sends them."""

    CHATS = ("Команда", "Семья", "Соседи")
    log_name = "devserver-chats.log"

    @classmethod
    def ready(cls):
        """Signed in with the chats, their rows shown."""
        created = server_call("POST", "/__control/users", {
            "phone": "+79165550101", "displayName": "Ника", "username": "nika_desktop",
            "session": True})
        tokens = created["session"]["tokens"]
        cls.token = tokens["accessToken"]
        cls.chat_ids = {title: server_call("POST", "/__control/chats", {
            "type": "group", "title": title, "memberIds": [created["user"]["id"]]})["chat"]["id"]
            for title in cls.CHATS}
        bootstrap_from(cls.session, tokens["refreshToken"])
        wait_until(lambda: cls.session.execute(
            "return document.querySelectorAll('[data-chat-row]').length") == len(cls.CHATS),
            30, "the chat rows")
        cls.window = main_window()

    @classmethod
    def tearDownClass(cls):
        # The other suites' hosts start signed out.
        invoke(cls.session, "secure_delete", {"key": "refresh_token"})
        super().tearDownClass()

    def shows(self, expression):
        return self.session.execute(f"return !!({expression})")

    def point_at(self, expression):
        """Moves the pointer to the element's centre (the page's pixels are the window's: the
        web view fills it) and checks the page has it under the pointer."""
        centre = self.session.execute(
            f"const box = ({expression}).getBoundingClientRect();"
            "return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)]")
        xdotool("mousemove", "--window", self.window, str(centre[0]), str(centre[1]))
        wait_until(lambda: self.session.execute(f"return ({expression}).matches(':hover')"), 5,
                   f"the pointer over {expression}")
        return centre

    def my_chat(self, title):
        chats = server_call("GET", "/v1/chats", token=self.token)["chats"]
        return next(chat for chat in chats if chat["id"] == self.chat_ids[title])

    def test_a_right_click_on_a_row_opens_its_menu_and_mute_is_stored(self):
        self.point_at(row("Соседи"))
        xdotool("click", "3")
        wait_until(lambda: self.shows(MENU), 10, "the chat's menu")
        self.assertEqual(self.session.execute(
            f"return [...{MENU}.querySelectorAll('[role=menuitem]')].map((i) => i.textContent)"),
            ["Закрепить", "Пометить как непрочитанный", "Без звука", "В архив"])
        # Painted: its pop-in has run (under Xvfb the first frames after a click can take a
        # second or two).
        wait_until(lambda: self.session.execute(
            f"return getComputedStyle({MENU}).opacity === '1'"), 10, "the menu to be painted")
        # The web view's own menu would be a pop-up window of the host's, mapped by now.
        self.assertEqual(popup_menus_of(self.host_pid), [])
        screenshot(self.session, "window-chats-menu")

        self.point_at(menu_item("Без звука"))
        xdotool("click", "1")
        bell = f"{row('Соседи')}.querySelector('[aria-label=\"Без звука\"]')"
        wait_until(lambda: self.shows(bell), 10, "the muted bell on the row")
        wait_until(lambda: not self.shows(MENU), 10, "the menu to close")
        wait_until(lambda: self.my_chat("Соседи")["mutedUntil"] == MUTE_FOREVER, 10,
                   "the server to store the mute")
        self.assertIsNone(self.my_chat("Команда")["mutedUntil"])
        screenshot(self.session, "window-chats-muted")

    def test_the_header_drags_the_window_and_its_buttons_still_click(self):
        before = self.session.window_rect()
        start = self.point_at(f"{HEADER}.querySelector('h2')")
        try:
            where = drag_window(self.session, self.window, start, (120, 80))
            self.assertGreater(where["x"] - before["x"], 60, (before, where))
            self.assertGreater(where["y"] - before["y"], 40, (before, where))

            self.point_at(f"{HEADER}.querySelector('button[aria-label=\"Новый чат\"]')")
            xdotool("click", "1")
            dialog = "document.querySelector('[role=dialog]')"
            wait_until(lambda: self.session.execute(
                f"return !!{dialog} && {dialog}.textContent.includes('Новый чат')"),
                10, "the new-chat dialog")
            self.assertEqual(self.session.window_rect(), where)
            xdotool("key", "Escape")
            wait_until(lambda: not self.shows(dialog), 10, "the dialog to close")
        finally:
            self.session.set_window_rect(x=before["x"], y=before["y"])


# The text of a message in the list, as WebDriver's element (null while not shown).
TEXT_SCRIPT = r"""
return [...document.querySelectorAll('[data-message-row] span')]
  .find((span) => span.textContent === arguments[0]) || null;
"""

# For each text: how many of its pixels are coloured when the canvas draws it in the font of the
# element `selector` matches (a monochrome face colours none), once the faces it needs have
# loaded.
COLOURED_PIXELS_SCRIPT = r"""
const [texts, selector, done] = arguments;
const family = getComputedStyle(document.querySelector(selector)).fontFamily;
Promise.all(texts.map((text) => document.fonts.load(`32px ${family}`, text))).then(() => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 48;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  done(texts.map((text) => {
    context.clearRect(0, 0, 48, 48);
    context.font = `32px ${family}`;
    context.fillStyle = '#000';
    context.textBaseline = 'top';
    context.fillText(text, 4, 4);
    const pixels = context.getImageData(0, 0, 48, 48).data;
    let coloured = 0;
    for (let at = 0; at < pixels.length; at += 4) {
      const [red, green, blue, alpha] = pixels.subarray(at, at + 4);
      if (alpha > 128 && Math.max(red, green, blue) - Math.min(red, green, blue) > 64) coloured++;
    }
    return coloured;
  }));
}, (failure) => done({ error: String(failure) }));
"""

QUICK_REACTION = '[role="menuitemcheckbox"][aria-label^="Реакция "]'

# The open menu's item with the given text.
MENU_ITEM_SCRIPT = r"""
return [...document.querySelectorAll('[role="menuitem"]')]
  .find((item) => item.textContent.trim() === arguments[0]) || null;
"""


class ConversationWindow(DevserverHostCase):
    """The conversation in the window: the keys a person presses, links leaving the app or
    staying in it, a copy reaching the system's clipboard, the calls this web view cannot make
    (it has no WebRTC); then the chat info's invitation link and joining from an invitation."""

    OUTSIDE = "https://kelo.test/outside/page"
    IN_APP = "https://any.host/app/c/news_room"
    COPIED = "Текст для буфера обмена"

    log_name = "devserver-chat.log"

    @classmethod
    def before_host(cls):
        me = server_call("POST", "/__control/users", {
            "phone": "+79160000001", "displayName": "Анна", "username": "anna_window",
            "session": True})
        peer = server_call("POST", "/__control/users", {
            "phone": "+79160000002", "displayName": "Пётр", "username": "petr_window",
            "session": True})
        cls.me_refresh = me["session"]["tokens"]["refreshToken"]
        cls.me_token = me["session"]["tokens"]["accessToken"]
        cls.peer_token = peer["session"]["tokens"]["accessToken"]
        # The server offers calls from the start, so the header shows its call buttons.
        server_call("PUT", "/__control/calls", {"enabled": True, "url": "wss://127.0.0.1:1/"})
        cls.chat_id = server_call("POST", "/__control/chats", {
            "type": "group", "title": "Окно", "memberIds": [me["user"]["id"], peer["user"]["id"]],
        })["chat"]["id"]
        # Пётр's own group, which Анна joins from its invitation.
        cls.other_id = server_call("POST", "/__control/chats", {
            "type": "group", "title": "Соседи", "memberIds": [peer["user"]["id"]],
        })["chat"]["id"]
        server_call("POST", f"/__control/chats/{cls.chat_id}/history", {"messages": [
            {"createdAt": f"2026-01-10T10:0{index}:00.000Z", "senderId": peer["user"]["id"],
             "body": body}
            for index, body in enumerate([f"Снаружи: {cls.OUTSIDE}", f"Канал: {cls.IN_APP}",
                                          cls.COPIED])]})

    @classmethod
    def ready(cls):
        """Signed in, the chat open with its history."""
        session = cls.session
        session.set_window_rect(width=1280, height=800)
        bootstrap_from(session, cls.me_refresh)
        session.click(wait_until(lambda: cls.shown("[data-chat-row]"), 20, "the chat"))
        wait_until(lambda: session.execute(TEXT_SCRIPT, cls.COPIED), 20, "the history")

    @classmethod
    def shown(cls, selector):
        """The first element `selector` matches, or None."""
        return cls.session.execute("return document.querySelector(arguments[0])", selector)

    def bodies(self):
        return [message["body"] for message in
                server_call("GET", f"/__control/chats/{self.chat_id}")["messages"]]

    def link(self, url):
        return self.shown(f'[data-message-row] a[href="{url}"]')

    def test_1_enter_sends_the_typed_text(self):
        field = self.shown('textarea[aria-label="Текст сообщения"]')
        element_id = next(iter(field.values()))
        # As typed on the keyboard, Enter last (WebDriver's key for it).
        self.driver.request("POST", self.session._path(f"/element/{element_id}/value"),
                            {"text": "Привет из окна\ue007"})
        wait_until(lambda: "Привет из окна" in self.bodies(), 10, "the sent message")
        self.assertEqual(self.session.execute("return arguments[0].value", field), "")
        wait_until(lambda: self.session.execute(TEXT_SCRIPT, "Привет из окна"), 10, "its bubble")
        screenshot(self.session, "window-conversation")

    def test_2_an_outside_link_reaches_the_system_handler_once(self):
        self.session.click(self.link(self.OUTSIDE))
        wait_until(lambda: self.OUTSIDE in opened_urls(), 10, "the opener")
        # The host's own link rule also sees the click: a second opening would come before a
        # later link's.
        wait_for_a_later_opening(self.session)
        self.assertEqual(opened_urls().count(self.OUTSIDE), 1)
        self.assertTrue(self.shown("section[data-conversation]"))

    def test_3_copy_text_reaches_the_clipboard(self):
        bubble = self.session.execute(TEXT_SCRIPT, self.COPIED)
        origin = next(iter(bubble.values()))
        element_key = next(iter(bubble.keys()))
        self.driver.request("POST", self.session._path("/actions"), {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [
                {"type": "pointerMove", "x": 0, "y": 0, "origin": {element_key: origin}},
                {"type": "pointerDown", "button": 2},
                {"type": "pointerUp", "button": 2},
            ]}]})
        item = wait_until(lambda: self.session.execute(MENU_ITEM_SCRIPT, "Копировать текст"), 10,
                          "the message menu")
        self.check_the_quick_reactions_are_in_colour()
        screenshot(self.session, "window-conversation-quick-reactions-light")
        self.session.click(item)
        wait_until(lambda: clipboard() == self.COPIED, 10, "the clipboard")
        wait_until(lambda: not self.shown('[role="menu"]'), 10, "the menu to close")

    def check_the_quick_reactions_are_in_colour(self):
        """Every quick reaction of the open menu is drawn in colour in the menu's font, and a
        character only shown as an emoji when asked (U+263A) stays a monochrome text glyph."""
        labels = self.session.execute(
            "return [...document.querySelectorAll(arguments[0])]"
            ".map((item) => item.getAttribute('aria-label').slice('Реакция '.length))",
            QUICK_REACTION)
        self.assertEqual(labels, ["👍", "❤️", "😂", "😮", "😢", "🔥"])
        coloured = self.session.execute_async(COLOURED_PIXELS_SCRIPT, [*labels, "\u263a"],
                                              QUICK_REACTION)
        self.assertNotIn("error", coloured)
        for text, pixels in zip([*labels, "\u263a"], coloured):
            with self.subTest(text=text):
                if text == "\u263a":
                    self.assertEqual(pixels, 0)
                else:
                    self.assertGreater(pixels, 40)

    def test_4_a_chat_link_opens_the_preview_inside_the_app(self):
        screenshot(self.session, "window-conversation-before-preview")
        self.session.click(self.link(self.IN_APP))
        # The channel's preview takes the conversation's place.
        wait_until(lambda: not self.shown("section[data-conversation]"), 10, "the conversation")
        shown = wait_until(lambda: self.session.execute(
            "const place = document.querySelector('[data-shell=\"chat-preview\"]');"
            "return place && [place.dataset.previewKind, place.dataset.previewValue]"), 10,
            "the preview")
        self.assertEqual(shown, ["username", "news_room"])
        wait_for_a_later_opening(self.session)
        self.assertNotIn(self.IN_APP, opened_urls())

    def test_5_calls_say_this_device_cannot_make_them_and_only_a_decline_is_sent(self):
        self.session.click(self.shown("[data-chat-row]"))
        wait_until(lambda: self.shown("section[data-conversation]"), 10, "the conversation")
        server_call("DELETE", "/__control/log")
        unsupported = "Звонки не поддерживаются на этом устройстве"

        def toasts():
            return self.session.execute(
                "return [...document.querySelectorAll('[data-tone]')]"
                ".map((toast) => toast.textContent)")

        self.session.click(self.shown('header button[aria-label="Аудиозвонок"]'))
        wait_until(lambda: any(unsupported in text for text in toasts()), 10, "the toast")
        self.assertIsNone(self.shown("[data-call-screen]"))

        server_call("POST", f"/v1/chats/{self.chat_id}/call", {"kind": "video"},
                    token=self.peer_token)
        sheet = '[role="alertdialog"][aria-label="Видеозвонок: Окно"]'
        wait_until(lambda: self.shown(sheet), 10, "the ringing sheet")
        screenshot(self.session, "window-call-sheet")
        button = ("return [...document.querySelectorAll(arguments[0] + ' button')]"
                  ".find((button) => button.textContent === arguments[1]) || null")
        # The first toast lives a few seconds, which a loaded machine may or may not outlast:
        # the answer's own toast is told apart once the first has gone.
        wait_until(lambda: not any(unsupported in text for text in toasts()), 20,
                   "the first toast to go")
        # Answering where calls cannot work says so and stops the ring: the sheet goes and the
        # call is declined quietly.
        self.session.click(self.session.execute(button, sheet, "Ответить"))
        wait_until(lambda: any(unsupported in text for text in toasts()), 10, "the toast again")
        wait_until(lambda: not self.shown(sheet), 10, "the sheet to go")

        def call_requests():
            return [(entry["method"], entry["path"]) for entry in
                    server_call("GET", "/__control/log")["requests"]
                    if entry["path"].startswith(f"/v1/chats/{self.chat_id}/call")]

        start = ("POST", f"/v1/chats/{self.chat_id}/call")
        decline = ("POST", f"/v1/chats/{self.chat_id}/call/decline")
        wait_until(lambda: decline in call_requests(), 10, "the decline")
        # Only the peer's start and the answer's decline: it never asked to start or join.
        self.assertEqual(call_requests(), [start, decline])
        server_call("POST", f"/v1/chats/{self.chat_id}/call/leave", {}, token=self.peer_token)

    def test_6_the_invitation_link_is_copied_whole_to_the_clipboard(self):
        self.session.click(self.shown("[data-chat-row]"))
        press(self.session, "Информация")
        link = server_call("GET", f"/v1/chats/{self.chat_id}", token=self.me_token)["inviteLink"]
        copy = element(self.session, '[role="group"][aria-label="Ссылка-приглашение"] button',
                       "Скопировать")
        screenshot(self.session, "window-chat-info")
        self.session.click(copy)
        wait_until(lambda: "Ссылка-приглашение скопирована" in body_text(self.session), 10,
                   "the toast")
        wait_until(lambda: clipboard() == link, 10, "the clipboard")

    def test_7_an_invitation_from_a_later_start_opens_its_preview_which_joins(self):
        link = server_call("GET", f"/v1/chats/{self.other_id}", token=self.peer_token)[
            "inviteLink"]
        token = link.rsplit("/", 1)[1]
        self.assertEqual(start_later(f"kelochat://join/{token}").returncode, 0)
        element(self.session, '[data-shell="chat-preview"] h3', "Соседи", partly=True)
        screenshot(self.session, "window-chat-preview")
        press(self.session, "Вступить в группу")
        wait_until(lambda: "Вы вступили в группу" in body_text(self.session), 10, "the toast")
        wait_until(lambda: self.shown("section[data-conversation]"), 10, "the joined group")
        chats = server_call("GET", "/v1/chats", token=self.me_token)["chats"]
        self.assertIn(self.other_id, [chat["id"] for chat in chats])


def clipboard():
    """The X clipboard's text, or None while it holds none."""
    read = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                          capture_output=True, text=True, timeout=5)
    return read.stdout if read.returncode == 0 else None


if __name__ == "__main__":
    main()
