"""A real OBS Studio under Xvfb, with a configuration folder of its own, and
a client of its WebSocket server.

OBS runs with XDG_CONFIG_HOME in a temporary folder: a profile, a scene
collection and the WebSocket server's settings written here, and the
module in the per-user plug-in folder there. The server has no password:
the folder is thrown away afterwards, and the caller runs all of this in a
network namespace of its own (scripts/test-obs: unshare --net), whose only
interface is the loopback, so nothing outside can reach the server (OBS
binds it to every address) and OBS reaches nothing outside either.

Every wait is bounded; OBS and Xvfb are stopped by their process ids, and
the folder is removed.
"""

import base64
import io
import json
import os
import pathlib
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import websocket  # Debian's python3-websocket

from PIL import Image

START_TIMEOUT = 60.0  # seconds for OBS to start and its server to answer
REQUEST_TIMEOUT = 30.0
STOP_TIMEOUT = 20.0


class ObsError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scene_item(item_id, name, x, y):
    return {
        "name": name,
        "id": item_id,
        "visible": True,
        "locked": False,
        "pos": {"x": x, "y": y},
        "scale": {"x": 1.0, "y": 1.0},
        "rot": 0.0,
        "align": 5,  # top left
        "bounds_type": 0,
        "bounds": {"x": 0.0, "y": 0.0},
    }


def image_source(name, path, filters=()):
    return {
        "id": "image_source",
        "versioned_id": "image_source",
        "name": name,
        "settings": {"file": str(path), "unload": False},
        "filters": list(filters),
    }


def media_source(name, path, filters=()):
    """OBS's media source, an asynchronous one: it decodes the file with
    FFmpeg and hands OBS its frames."""
    return {
        "id": "ffmpeg_source",
        "versioned_id": "ffmpeg_source",
        "name": name,
        "settings": {"local_file": str(path), "is_local_file": True,
                     "looping": True, "close_when_inactive": False},
        "filters": list(filters),
    }


def orvane_filter(name, settings):
    return {
        "id": "orvane_filter",
        "versioned_id": "orvane_filter",
        "name": name,
        "enabled": True,
        "settings": settings,
    }


class ObsStudio:
    """OBS with the scene collection given: sources, each an image file at a
    place in the one scene, with the filters given. plugin_folder becomes
    the per-user plug-in folder of the module (None: none, OBS finds the
    installed module by itself)."""

    def __init__(self, plugin_folder, sources, canvas=(1280, 720), fps=30,
                 cpus=None, window=(1280, 800)):
        self.plugin_folder = plugin_folder and pathlib.Path(plugin_folder)
        self.sources = sources
        self.canvas = canvas
        self.fps = fps
        self.cpus = cpus
        self.window = window
        self.root = None
        self.xvfb = None
        self.obs = None
        self.display = None
        self.ws = None
        self.next_id = 0

    # ---- configuration -----------------------------------------------------
    @property
    def obs_config(self):
        return self.root / "config" / "obs-studio"

    def write_config(self, port):
        cfg = self.obs_config
        (cfg / "basic" / "profiles" / "Test").mkdir(parents=True)
        (cfg / "basic" / "scenes").mkdir(parents=True)
        (cfg / "plugins").mkdir(parents=True)
        if self.plugin_folder:
            (cfg / "plugins" / "orvane").symlink_to(self.plugin_folder)
        (cfg / "global.ini").write_text(
            "[General]\nFirstRun=true\nEnableAutoUpdates=false\n"
            "[Basic]\nProfile=Test\nProfileDir=Test\n"
            "SceneCollection=Test\nSceneCollectionFile=Test\n"
            "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\n"
            f"ServerPort={port}\nAlertsEnabled=false\nAuthRequired=false\n"
            "ServerPassword=\n")
        width, height = self.canvas
        (cfg / "basic" / "profiles" / "Test" / "basic.ini").write_text(
            "[General]\nName=Test\n"
            f"[Video]\nBaseCX={width}\nBaseCY={height}\n"
            f"OutputCX={width}\nOutputCY={height}\n"
            f"FPSType=1\nFPSInt={self.fps}\n"
            "[Audio]\nSampleRate=48000\nChannelSetup=Stereo\n")
        items = [scene_item(i + 1, s["name"], *s["at"])
                 for i, s in enumerate(self.sources)]
        collection = {
            "name": "Test",
            "current_scene": "Scene",
            "current_program_scene": "Scene",
            "scene_order": [{"name": "Scene"}],
            "sources": [{
                "id": "scene",
                "versioned_id": "scene",
                "name": "Scene",
                "settings": {"id_counter": len(items), "items": items},
            }] + [(media_source if s.get("media") else image_source)(
                s["name"], s["file"], s.get("filters", ()))
                  for s in self.sources],
            "transitions": [],
        }
        (cfg / "basic" / "scenes" / "Test.json").write_text(
            json.dumps(collection))

    def saved_collection(self):
        return json.loads(
            (self.obs_config / "basic" / "scenes" / "Test.json").read_text())

    def log(self):
        logs = sorted((self.obs_config / "logs").glob("*.txt"))
        if not logs:
            return ""
        return logs[-1].read_text(errors="replace")

    # ---- processes ---------------------------------------------------------
    def start_xvfb(self):
        read, write = os.pipe()
        w, h = self.window
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
             "-screen", "0", f"{w}x{h}x24"],
            pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        deadline = time.monotonic() + START_TIMEOUT
        number = b""
        try:
            # Xvfb writes the display's number once it accepts clients; an
            # end of file means it failed.
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                ready, _, _ = select.select([read], [], [], max(left, 0))
                if not ready:
                    raise ObsError("Xvfb did not start")
                chunk = os.read(read, 16)
                if not chunk:
                    raise ObsError("Xvfb failed to start")
                number += chunk
        finally:
            os.close(read)
        self.display = ":" + number.decode().strip()

    def start_obs(self, port):
        env = dict(os.environ)
        env.update({
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "HOME": str(self.root / "home"),
            "DISPLAY": self.display,
            "QT_QPA_PLATFORM": "xcb",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "XDG_RUNTIME_DIR": str(self.root / "runtime"),
        })
        (self.root / "home").mkdir()
        (self.root / "runtime").mkdir(mode=0o700)
        command = ["obs", "--multi", "--disable-missing-files-check",
                   "--collection", "Test", "--profile", "Test"]
        if self.cpus:
            command = ["taskset", "-c", self.cpus] + command
        self.obs_output = open(self.root / "obs-output.txt", "wb")
        self.obs = subprocess.Popen(
            command, env=env, cwd=self.root, stdin=subprocess.DEVNULL,
            stdout=self.obs_output, stderr=subprocess.STDOUT)

    def connect(self, port):
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self.obs.poll() is not None:
                raise ObsError(f"OBS exited ({self.obs.returncode}) before "
                               "its server answered:\n" + self.output())
            try:
                self.ws = websocket.create_connection(
                    f"ws://127.0.0.1:{port}", timeout=REQUEST_TIMEOUT)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise ObsError("OBS's server did not answer:\n" +
                                   self.output())
                # The server comes up a few seconds after OBS starts: the
                # next attempt when OBS has run a tenth of a second more
                # without exiting.
                try:
                    self.obs.wait(timeout=0.1)
                except subprocess.TimeoutExpired:
                    pass
        hello = self.receive()
        if hello.get("op") != 0:
            raise ObsError(f"expected Hello, got {hello}")
        if "authentication" in hello["d"]:
            raise ObsError("the server asks for a password")
        self.send({"op": 1, "d": {"rpcVersion": 1, "eventSubscriptions": 0}})
        identified = self.receive()
        if identified.get("op") != 2:
            raise ObsError(f"expected Identified, got {identified}")

    def output(self):
        try:
            return (self.root / "obs-output.txt").read_text(errors="replace")
        except OSError:
            return ""

    def __enter__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="orvane-obs-"))
        try:
            port = free_port()
            self.write_config(port)
            self.start_xvfb()
            self.start_obs(port)
            self.connect(port)
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop_process(self, process, sig):
        if process is None or process.poll() is not None:
            return
        process.send_signal(sig)
        try:
            process.wait(timeout=STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=STOP_TIMEOUT)

    def shut_down(self):
        """Ends OBS as a user does (it saves the scene collection and
        writes its profiler's results to the log) and keeps the folder."""
        if self.ws is not None:
            self.ws.close()
            self.ws = None
        # OBS quits cleanly on SIGINT.
        self.stop_process(self.obs, signal.SIGINT)
        code = self.obs.returncode if self.obs else None
        self.stop_process(self.xvfb, signal.SIGTERM)
        return code

    def stop(self):
        self.shut_down()
        if getattr(self, "obs_output", None):
            self.obs_output.close()
        keep = os.environ.get("ORVANE_OBS_LOG")
        if keep and self.root is not None:
            # OBS's log and what it printed, for the suite to show when a
            # test failed.
            with open(keep, "w", encoding="utf-8") as out:
                out.write(self.log())
                out.write("\n---- OBS's output ----\n" + self.output())
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    # ---- the protocol ------------------------------------------------------
    def send(self, message):
        self.ws.send(json.dumps(message))

    def receive(self):
        return json.loads(self.ws.recv())

    def request_id(self):
        self.next_id += 1
        return str(self.next_id)

    def request(self, kind, **data):
        """One request; its response data. Raises ObsError on failure."""
        rid = self.request_id()
        self.send({"op": 6, "d": {"requestType": kind, "requestId": rid,
                                  "requestData": data}})
        response = self.receive()
        if response.get("op") != 7 or response["d"]["requestId"] != rid:
            raise ObsError(f"{kind}: unexpected answer {response}")
        status = response["d"]["requestStatus"]
        if not status["result"]:
            raise ObsError(f"{kind}: {status}")
        return response["d"].get("responseData", {})

    def frames(self, *requests, timeout=REQUEST_TIMEOUT):
        """Requests run one after the other on OBS's graphics thread, as
        its video frames tick; ("Sleep", {"sleepFrames": N}) lets N frames
        pass before the next. Returns the response data of each; the answer
        must come within timeout seconds."""
        requests = list(requests)
        if requests and requests[-1][0] == "Sleep":
            # OBS answers a batch once nothing is left to run: a Sleep at
            # the end would end it at once, one before a request waits.
            requests.append(("GetVersion", {}))
        rid = self.request_id()
        self.send({"op": 8, "d": {
            "requestId": rid, "haltOnFailure": True, "executionType": 1,
            "requests": [{"requestType": kind, "requestData": data}
                         for kind, data in requests]}})
        self.ws.settimeout(timeout)
        try:
            response = self.receive()
        finally:
            self.ws.settimeout(REQUEST_TIMEOUT)
        if response.get("op") != 9 or response["d"]["requestId"] != rid:
            raise ObsError(f"batch: unexpected answer {response}")
        results = response["d"]["results"]
        for (kind, _), result in zip(requests, results):
            if not result["requestStatus"]["result"]:
                raise ObsError(f"{kind}: {result['requestStatus']}")
        if len(results) != len(requests):
            raise ObsError(f"batch: {len(results)} of {len(requests)} ran")
        return [r.get("responseData", {}) for r in results]

    def wait_for_log(self, text, frames=300):
        """Whether the log holds text within so many frames: OBS finishes
        some work (the last release of a removed filter) on its own time,
        so the log is read again after every few frames."""
        for _ in range(0, frames, 3):
            if text in self.log():
                return True
            self.frames(("Sleep", {"sleepFrames": 3}))
        return text in self.log()

    def screenshot(self, source):
        """The source as OBS renders it, its filters applied, as an RGBA
        PIL image."""
        data = self.request("GetSourceScreenshot", sourceName=source,
                            imageFormat="png")["imageData"]
        png = base64.b64decode(data.split(",", 1)[1])
        image = Image.open(io.BytesIO(png))
        image.load()
        return image.convert("RGBA") if image.mode != "RGBA" else image

    def set_filter(self, source, name, settings, frames=3):
        """Replaces the filter's settings and lets frames pass, so that the
        next screenshot shows them (the filter's picture is one frame
        late)."""
        self.frames(("SetSourceFilterSettings",
                     {"sourceName": source, "filterName": name,
                      "filterSettings": settings, "overlay": False}),
                    ("Sleep", {"sleepFrames": frames}))
