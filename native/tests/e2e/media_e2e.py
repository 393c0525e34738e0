"""Media in the real window: a file the page saves lands in the XDG download folder under a free
name of its own and is never shown; the web view records voice notes as audio/mp4 (with bytes)
and video notes with none; a recorded note goes up through `net_upload` to the devserver's
object store with its type. Through the conversation as a person uses it: the composer sends a
voice note as ".m4a", a video note ends in the empty-recording toast, a peer's picture shows
from an object URL and a file card saves its exact bytes."""

import base64
import json
import os
import struct
import subprocess
import sys
import urllib.request
import uuid
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import SERVER, DevserverHostCase, server_call  # noqa: E402
from host_case import (bootstrap_from, main, name_download_folder, screenshot,  # noqa: E402
                       wait_for_a_later_opening, wait_until)

DOWNLOADS = os.path.join(os.environ["KELO_E2E_WORK"], "home", "Загрузки")

# Saves `bytes` (base64) typed `type` under `name` as the page's saveBlob does: a hidden link to
# an object URL with a download name, clicked and removed.
SAVE_SCRIPT = r"""
const [base64, type, name] = arguments;
const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
const url = URL.createObjectURL(new Blob([bytes], { type }));
const link = document.createElement('a');
link.href = url;
link.download = name;
link.style.display = 'none';
document.body.append(link);
link.click();
link.remove();
return url;
"""

# Records `ms` of the mock capture as a voice (or video) note does, with the first type of the
# note's list that the web view takes.
RECORD_SCRIPT = r"""
const [kind, ms, bytes, done] = arguments;
const types = kind === 'voice'
  ? ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4', 'audio/webm']
  : ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/mp4', 'video/webm'];
const mimeType = types.find((type) => MediaRecorder.isTypeSupported(type));
navigator.mediaDevices.getUserMedia({ audio: true, video: kind === 'video_note' }).then(
  (stream) => {
    const recorder = new MediaRecorder(stream, mimeType ? { mimeType } : {});
    const chunks = [];
    // Stops once `ms` have passed and the chunks hold more than `bytes`, however late the
    // capture starts on a busy machine.
    let held = 0;
    let timeIsUp = false;
    const enough = () => timeIsUp && held > bytes && recorder.state === 'recording' &&
      recorder.stop();
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) chunks.push(event.data);
      held += event.data.size;
      enough();
    };
    recorder.onstop = async () => {
      stream.getTracks().forEach((track) => track.stop());
      const blob = new Blob(chunks, { type: mimeType });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      done({ mimeType: mimeType || null, size: bytes.length, base64: btoa(binary) });
    };
    recorder.start(250);
    setTimeout(() => { timeIsUp = true; enough(); }, ms);
  },
  (failure) => done({ error: String(failure) }));
"""


def png(width, height):
    """A small opaque PNG of `width` × `height` pixels."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"\x3e\x6b\xf2" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def put_attachment(token, name, mime, data, **fields):
    """Uploads `data` as the user of `token` does (presign, PUT, complete); the attachment id."""
    presigned = server_call("POST", "/v1/attachments/presign", {
        "fileName": name, "mime": mime, "size": len(data), "encrypted": False, **fields},
        token=token)
    put = urllib.request.Request(presigned["uploadUrl"], data=data, method="PUT",
                                 headers=presigned["headers"])
    with urllib.request.urlopen(put, timeout=10):
        pass
    server_call("POST", f"/v1/attachments/{presigned['id']}/complete", token=token)
    return presigned["id"]


def downloaded():
    return sorted(os.listdir(DOWNLOADS)) if os.path.isdir(DOWNLOADS) else []


def api_call(token, method, path, body=None):
    request = urllib.request.Request(
        SERVER + path, data=None if body is None else json.dumps(body).encode(), method=method,
        headers={"Content-Type": "application/json", "Authorization": "Bearer " + token})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


class MediaInTheWindow(DevserverHostCase):
    @classmethod
    def setUpClass(cls):
        name_download_folder()
        super().setUpClass()

    def wait_for_recorded_seconds(self, seconds):
        """Until the recorder bar's clock shows `seconds` recorded, however slow the machine."""
        wait_until(lambda: self.session.execute(
            "const clock = document.querySelector('[data-recorder-clock]')?.textContent;"
            "return clock ? Number(clock.split(':')[1]) >= arguments[0] : false", seconds),
            30, f"{seconds} s recorded")

    def page_is_the_application(self):
        self.assertEqual(self.session.url(), "kelo://localhost/index.html")
        self.assertTrue(self.session.execute("return !!window.__KELO_BRIDGE__"))

    def test_saved_files_land_in_the_download_folder_and_are_never_shown(self):
        before = set(downloaded())
        payload = bytes(range(256)) * 40 + "<script>window.__keloShown = 1</script>".encode()
        encoded = base64.b64encode(payload).decode()
        # The web view may rewrite a suggestion itself; whatever it suggests, the file lands in
        # the folder, never hidden, and never in place of another.
        saves = [("отчёт.html", "отчёт.html"), ("отчёт.html", "отчёт (1).html"),
                 ("../../.profile", None), ("", None)]
        for name, expected in saves:
            with self.subTest(name=name):
                known = set(downloaded())
                self.session.execute(SAVE_SCRIPT, encoded, "text/html", name)
                new = wait_until(lambda: set(downloaded()) - known - {n for n in downloaded()
                                                                       if n.endswith(".part")},
                                 15, "the saved file")
                [saved] = new
                if expected is not None:
                    self.assertEqual(saved, expected)
                self.assertFalse(saved.startswith("."), saved)
                path = os.path.join(DOWNLOADS, saved)
                wait_until(lambda: os.path.getsize(path) == len(payload), 15, "the whole file")
                with open(path, "rb") as file:
                    self.assertEqual(file.read(), payload)
                self.page_is_the_application()
        self.assertEqual(len(set(downloaded()) - before), len(saves))
        # Going to one of the page's own object URLs saves it too, and shows nothing.
        known = set(downloaded())
        url = self.session.execute(SAVE_SCRIPT.replace("link.click();", ""), encoded, "text/html",
                                   "x.html")
        self.session.execute("window.location.href = arguments[0];", url)
        wait_until(lambda: set(downloaded()) - known, 15, "the file of the navigation")
        # Decided before a later navigation: it is shown nowhere, nor does anything replace the
        # page.
        wait_for_a_later_opening(self.session, "navigate")
        self.page_is_the_application()
        self.assertIsNone(self.session.execute("return window.__keloShown ?? null"))
        # Nothing ever went to the home folder itself.
        home = os.path.join(os.environ["KELO_E2E_WORK"], "home")
        self.assertEqual(sorted(n for n in os.listdir(home) if not n.startswith(".")),
                         ["Загрузки"])

    def activate_window(self):
        # The web view's capture waits until its window has the focus.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^kelo chat$",
                        "windowactivate", "--sync"], check=True, timeout=10)

    def test_a_voice_note_goes_up_as_audio_mp4_and_a_video_note_records_nothing(self):
        self.activate_window()
        # A second at least, and on until the bytes show sound beyond the container's own boxes
        # (more than 1000): on a busy machine the capture starts late. With no sound recorded,
        # the script never ends and its wait fails.
        voice = self.session.execute_async(RECORD_SCRIPT, "voice", 1000, 1000, timeout=30)
        self.assertEqual(voice.get("mimeType"), "audio/mp4", voice.get("error"))
        # The camera records nothing here, however long it runs.
        video = self.session.execute_async(RECORD_SCRIPT, "video_note", 1500, -1, timeout=30)
        self.assertEqual((video.get("mimeType"), video.get("size")), ("video/mp4", 0),
                         video.get("error"))

        user = server_call("POST", "/__control/users", {
            "phone": "+79161234570", "displayName": "Анна", "username": "anna_media",
            "session": True})
        token = user["session"]["tokens"]["accessToken"]
        presigned = api_call(token, "POST", "/v1/attachments/presign", {
            "fileName": "voice-2026-01-31T09-05-07-123Z.m4a", "mime": "audio/mp4",
            "size": voice["size"], "kind": "voice", "durationMs": 1500})
        self.assertEqual(presigned["headers"], {"Content-Type": "audio/mp4"})
        status = self.invoke("net_upload", raw={"base64": voice["base64"], "headers": {
            "x-kelo-url": presigned["uploadUrl"], "x-kelo-method": "PUT",
            "x-kelo-content-type": presigned["headers"]["Content-Type"]}}, timeout=60)
        self.assertEqual(status, {"status": 200, "json": 204})
        log = server_call("GET", "/__control/storage/log")["requests"]
        self.assertEqual([(e["method"], e["status"], e["size"], e["contentType"]) for e in log],
                         [("PUT", 204, voice["size"], "audio/mp4")])
        stored = server_call("GET", f"/__control/storage/objects/att-{presigned['id']}")
        self.assertEqual(stored["base64"], voice["base64"])
        self.assertEqual(api_call(token, "POST", f"/v1/attachments/{presigned['id']}/complete")
                         ["mime"], "audio/mp4")


    def shown(self, selector):
        """The first element `selector` matches, or None."""
        return self.session.execute("return document.querySelector(arguments[0])", selector)

    def press(self, label):
        self.session.click(wait_until(lambda: self.shown(f'button[aria-label="{label}"]'), 20,
                                      label))

    def page_says(self, text):
        return self.session.execute("return document.body.innerText.includes(arguments[0])", text)

    def test_the_conversation_sends_notes_shows_a_picture_and_saves_a_file(self):
        me = server_call("POST", "/__control/users", {
            "phone": "+79161234571", "displayName": "Анна", "username": "anna_notes",
            "session": True})
        peer = server_call("POST", "/__control/users", {
            "phone": "+79161234572", "displayName": "Борис", "username": "boris_notes",
            "session": True})
        peer_token = peer["session"]["tokens"]["accessToken"]
        chat_id = server_call("POST", "/__control/chats", {
            "type": "group", "title": "Заметки",
            "memberIds": [me["user"]["id"], peer["user"]["id"]]})["chat"]["id"]
        picture = png(40, 20)
        sheet = "дата;сумма\n2026-01-31;1 200\n".encode()
        ids = [put_attachment(peer_token, "схема.png", "image/png", picture, kind="image",
                              width=40, height=20),
               put_attachment(peer_token, "смета.csv", "text/csv", sheet, kind="file")]
        server_call("POST", f"/v1/chats/{chat_id}/messages", {
            "clientMsgId": str(uuid.uuid4()), "attachmentIds": ids}, token=peer_token)
        server_call("DELETE", "/__control/storage/log")

        bootstrap_from(self.session, me["session"]["tokens"]["refreshToken"])
        self.session.click(wait_until(lambda: self.shown("[data-chat-row]"), 20, "the chat"))
        # The peer's picture comes through the host once and shows from an object URL.
        image = wait_until(lambda: self.session.execute(
            "return document.querySelector('[aria-label=\"Открыть изображение схема.png\"] img')"
            "?.getAttribute('src')"), 20, "the picture")
        self.assertTrue(image.startswith("blob:kelo://"), image)
        gets = [e for e in server_call("GET", "/__control/storage/log")["requests"]
                if e["method"] == "GET"]
        self.assertEqual([e["key"] for e in gets], [f"att-{ids[0]}"])

        known = set(downloaded())
        self.session.click(self.shown("[data-file-card]"))
        [saved] = wait_until(lambda: set(downloaded()) - known - {
            n for n in downloaded() if n.endswith(".part")}, 15, "the saved file")
        self.assertEqual(saved, "смета.csv")
        path = os.path.join(DOWNLOADS, saved)
        wait_until(lambda: os.path.getsize(path) == len(sheet), 15, "the whole file")
        with open(path, "rb") as file:
            self.assertEqual(file.read(), sheet)
        # The host tells the page the save worked, under the name it wrote.
        wait_until(lambda: self.page_says("Файл «\u2068смета.csv\u2069» сохранён"), 15,
                   "the saved-file toast")

        # A voice note from the composer: the web view records audio/mp4.
        self.activate_window()
        server_call("DELETE", "/__control/storage/log")
        self.press("Записать голосовое (нажмите ещё раз, чтобы отправить)")
        wait_until(lambda: self.session.execute(
            "return document.querySelector('button[aria-label=\"Отправить запись\"]')"
            "?.disabled === false"), 20, "the recording")
        self.wait_for_recorded_seconds(2)
        self.press("Отправить запись")

        def voice_sent():
            messages = server_call("GET", f"/__control/chats/{chat_id}")["messages"]
            return [m for m in messages if m["attachments"] and
                    m["attachments"][0]["kind"] == "voice"]
        [message] = wait_until(voice_sent, 30, "the voice note")
        [voice] = message["attachments"]
        self.assertEqual(voice["mime"], "audio/mp4")
        self.assertTrue(voice["fileName"].startswith("voice-"), voice["fileName"])
        self.assertTrue(voice["fileName"].endswith(".m4a"), voice["fileName"])
        self.assertGreaterEqual(voice["durationMs"], 600)
        [put] = [e for e in server_call("GET", "/__control/storage/log")["requests"]
                 if e["method"] == "PUT"]
        self.assertEqual((put["status"], put["contentType"]), (204, "audio/mp4"))
        wait_until(lambda: self.shown("[data-voice-note]"), 20, "the voice note's bubble")
        screenshot(self.session, "window-media-conversation")

        # The sent note plays back in the web view: its audio element's time moves on.
        self.session.click(self.shown('[data-voice-note] button[aria-label="Слушать"]'))
        wait_until(lambda: self.session.execute(
            "return (document.querySelector('[data-voice-note] audio')?.currentTime ?? 0) > 0.2"),
            20, "the voice note playing")
        self.session.execute("document.querySelector('[data-voice-note] audio').pause()")

        # A video note records no bytes here: the bar says so and uploads nothing.
        self.press("Переключить на видеосообщение")
        self.press("Записать видеосообщение")
        wait_until(lambda: self.page_says("Запись видеосообщения"), 20, "the camera")
        self.wait_for_recorded_seconds(1)
        self.press("Отправить запись")
        wait_until(lambda: self.page_says("Не удалось записать звук на этом устройстве"), 20,
                   "the empty-recording toast")
        # Only the voice note went up (its bubble has downloaded it since).
        self.assertEqual([e["method"] for e in server_call("GET", "/__control/storage/log")
                          ["requests"] if e["method"] == "PUT"], ["PUT"])
        self.assertEqual(len(voice_sent()), 1)
        self.press("Переключить на голосовое")


if __name__ == "__main__":
    main()
