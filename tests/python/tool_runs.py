# The built tool run on the module's settings, and the pictures the tests
# share.
import json
import os
import pathlib
import subprocess

import numpy as np

import orvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_BIN = (ROOT / os.environ.get("ORVANE_BUILD_DIR", "build")).resolve() / "bin"
TOOL = BUILD_BIN / "orvane"


def tool_arguments(settings):
    """The tool's options for the keywords of a render."""
    arguments = []
    for name, value in settings.items():
        if isinstance(value, bool):
            arguments += [f"--{name}"] if value else []
        elif isinstance(value, tuple):
            separator = "x" if name == "frame" else ","
            # Joined, so that a negative first number reads as a value.
            arguments += [f"--{name}=" + separator.join(str(v) for v in value)]
        else:
            arguments += [f"--{name}", repr(value) if isinstance(value, float) else str(value)]
    return arguments


def run_tool(*arguments):
    return subprocess.run([str(TOOL), *arguments], capture_output=True, text=True)


def tool_render(tmp_path, source, settings):
    """What `orvane render` makes of the PNG file source (None: the sample
    card): the picture as an array, the origin it reports and the file."""
    output = tmp_path / "tool.png"
    inputs = [] if source is None else [str(source)]
    result = run_tool("render", *inputs, "-o", str(output), "--json", *tool_arguments(settings))
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    picture = orvane.read_png(output)
    assert picture.shape == (report["height"], report["width"], 4)
    return picture, (report["origin"]["x"], report["origin"]["y"]), output


def tool_outcome(tmp_path, source, settings):
    """What `orvane render` makes of the settings: (picture, origin), or the
    message of its refusal."""
    output = tmp_path / "tool.png"
    inputs = [] if source is None else [str(source)]
    result = run_tool("render", *inputs, "-o", str(output), "--json", *tool_arguments(settings))
    if result.returncode != 0:
        assert result.stderr.startswith("orvane: "), result.stderr
        return result.stderr[len("orvane: "):].rstrip("\n")
    report = json.loads(result.stdout)
    return orvane.read_png(output), (report["origin"]["x"], report["origin"]["y"])


def tool_refusal(tmp_path, settings):
    """The tool's message for settings it refuses."""
    result = run_tool("render", "-o", str(tmp_path / "never.png"), *tool_arguments(settings))
    assert not (tmp_path / "never.png").exists()
    assert result.returncode != 0
    assert result.stderr.startswith("orvane: "), result.stderr
    return result.stderr[len("orvane: "):].rstrip("\n")


def alpha_picture():
    """A small picture with every kind of alpha: opaque, transparent with
    colour, and values between."""
    pixels = np.random.default_rng(23).integers(0, 256, size=(47, 61, 4), dtype=np.uint8)
    pixels[:10, :, 3] = 255
    pixels[10:20, :, 3] = 0
    return pixels
