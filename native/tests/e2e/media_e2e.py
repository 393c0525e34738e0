"""Media in the real window: a file the page saves lands in the XDG download folder under a free
name of its own and is never shown; the web view records voice notes as audio/mp4 (with bytes)
and video notes with none; a recorded note goes up through `net_upload` to the devserver's
object store with its type."""

import base64
import json
import os
import subprocess
import sys
import time
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
from devserver import SERVER, DevserverHostCase, server_call  # noqa: E402
from host_case import main, name_download_folder, wait_until  # noqa: E402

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
const [kind, ms, done] = arguments;
const types = kind === 'voice'
  ? ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus', 'audio/mp4', 'audio/webm']
  : ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus', 'video/mp4', 'video/webm'];
const mimeType = types.find((type) => MediaRecorder.isTypeSupported(type));
navigator.mediaDevices.getUserMedia({ audio: true, video: kind === 'video_note' }).then(
  (stream) => {
    const recorder = new MediaRecorder(stream, mimeType ? { mimeType } : {});
    const chunks = [];
    recorder.ondataavailable = (event) => { if (event.data.size > 0) chunks.push(event.data); };
    recorder.onstop = async () => {
      stream.getTracks().forEach((track) => track.stop());
      const blob = new Blob(chunks, { type: mimeType });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      done({ mimeType: mimeType || null, size: bytes.length, base64: btoa(binary) });
    };
    recorder.start(250);
    setTimeout(() => recorder.stop(), ms);
  },
  (failure) => done({ error: String(failure) }));
"""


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
        time.sleep(0.5)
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
        # Three seconds: on a busy machine the capture starts late and the first second may be
        # missing, and the size must still show sound beyond the container's own boxes.
        voice = self.session.execute_async(RECORD_SCRIPT, "voice", 3000, timeout=30)
        self.assertEqual(voice.get("mimeType"), "audio/mp4", voice.get("error"))
        self.assertGreater(voice["size"], 1000)
        video = self.session.execute_async(RECORD_SCRIPT, "video_note", 1500, timeout=30)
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


if __name__ == "__main__":
    main()
