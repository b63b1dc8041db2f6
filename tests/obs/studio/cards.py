"""Pictures for the OBS tests, what `orvane render` makes of them, and the
arithmetic of OBS's alpha handling, written out so that the difference it
makes can be shown exactly."""

import os
import pathlib
import subprocess

import numpy as np
from PIL import Image


def _base(width, height):
    y, x = np.mgrid[0:height, 0:width]
    rgba = np.empty((height, width, 4), np.uint8)
    rgba[..., 0] = (x * 255) // (width - 1)
    rgba[..., 1] = (y * 255) // (height - 1)
    rgba[..., 2] = np.where(((x // 12) + (y // 12)) % 2 == 0, 40, 210)
    grid = (x % 30 == 0) | (y % 30 == 0)
    rgba[grid, :3] = 255
    rgba[..., 3] = 255
    return rgba, x, y


def opaque_card(width=240, height=160):
    """Colour ramps under a checker board and a white grid, opaque."""
    return _base(width, height)[0]


def translucent_card(width=240, height=160):
    """The same, its lower half fading from transparent to opaque across,
    and a transparent corner that still holds colour."""
    rgba, x, y = _base(width, height)
    lower = y >= height // 2
    rgba[..., 3] = np.where(lower, (x * 255) // (width - 1), 255)
    rgba[(x < 20) & (y < 20), 3] = 0
    return rgba


def striped_card(width=200, height=120):
    """Another picture, of another size: diagonal stripes."""
    y, x = np.mgrid[0:height, 0:width]
    rgba = np.empty((height, width, 4), np.uint8)
    band = ((x + y) // 10) % 3
    rgba[..., 0] = np.choose(band, [230, 30, 90])
    rgba[..., 1] = np.choose(band, [60, 200, 90])
    rgba[..., 2] = np.choose(band, [30, 60, 240])
    rgba[..., 3] = 255
    return rgba


def save(rgba, path):
    Image.fromarray(rgba, "RGBA").save(path)
    return path


def read(path):
    with Image.open(path) as image:
        return np.asarray(image.convert("RGBA")).copy()


# ---- OBS's arithmetic and the filter's ---------------------------------------

def obs_premultiply(rgba):
    """What OBS's image source does to a picture as it loads it (libobs's
    gs_premultiply_xyza: each channel times alpha in single precision,
    truncated after adding a half)."""
    f = rgba.astype(np.float32) / np.float32(255.0)
    out = rgba.copy()
    out[..., :3] = ((f[..., :3] * f[..., 3:4]) * np.float32(255.0) +
                    np.float32(0.5)).astype(np.uint8)
    return out


def straighten(rgba):
    """The filter's premultiplied to straight alpha (obs/alpha.h): the
    nearest to value x 255 / alpha, at most 255; 0 where alpha is 0."""
    a = rgba[..., 3:4].astype(np.int64)
    c = rgba[..., :3].astype(np.int64)
    with np.errstate(divide="ignore", invalid="ignore"):
        s = np.where(a == 0, 0, (2 * c * 255 + a) // np.maximum(2 * a, 1))
    out = rgba.copy()
    out[..., :3] = np.minimum(s, 255).astype(np.uint8)
    return out


def premultiply(rgba):
    """The filter's straight to premultiplied alpha: the nearest to value x
    alpha / 255."""
    a = rgba[..., 3:4].astype(np.int64)
    out = rgba.copy()
    out[..., :3] = ((rgba[..., :3].astype(np.int64) * a + 127) // 255).astype(
        np.uint8)
    return out


# ---- the tool ----------------------------------------------------------------

def background_option(abgr):
    """OBS's colour word 0xAABBGGRR as the tool's #AARRGGBB."""
    a, b, g, r = (abgr >> 24) & 255, (abgr >> 16) & 255, (abgr >> 8) & 255, \
        abgr & 255
    return f"#{a:02X}{r:02X}{g:02X}{b:02X}"


def tool_options(settings):
    options = []
    for key in ("swivel", "tilt", "distance"):
        if key in settings:
            options.append(f"--{key}={float(settings[key])!r}")
    for key in ("specular", "preview"):
        if settings.get(key):
            options.append(f"--{key}")
    if settings.get("draft"):
        options += ["--quality", "draft"]
    if "background" in settings:
        options += ["--background", background_option(settings["background"])]
    return options


def tool_render(tool, picture, settings, out):
    """`orvane render` of the picture with the filter's values, in a frame
    of the picture's size with the layer at its corner: the filter's
    output, in straight alpha."""
    height, width = read(picture).shape[:2]
    command = [str(tool), "render", str(picture), "-o", str(out), "--quiet",
               "--frame", f"{width}x{height}", "--at", "0,0"]
    command += tool_options(settings)
    subprocess.run(command, check=True, timeout=60)
    return read(out)


# ---- comparison ----------------------------------------------------------------

def differences(got, want):
    """Where two pictures differ: a message with the count, the largest
    difference and the first places."""
    if got.shape != want.shape:
        return f"sizes differ: {got.shape} against {want.shape}"
    diff = np.abs(got.astype(np.int16) - want.astype(np.int16))
    places = np.argwhere(diff.max(axis=2) > 0)
    if len(places) == 0:
        return ""
    first = ", ".join(f"({x},{y}) {tuple(got[y, x])} != {tuple(want[y, x])}"
                      for y, x in places[:4])
    return (f"{len(places)} pixels differ, by up to {int(diff.max())}: "
            f"{first}")


def straight_difference(screenshot, straight):
    """How far OBS's screenshot, which holds premultiplied colour, is from
    the straight picture: per class of alpha, the count of pixels and the
    largest colour difference."""
    alpha = straight[..., 3]
    diff = np.abs(screenshot[..., :3].astype(np.int16) -
                  straight[..., :3].astype(np.int16)).max(axis=2)
    classes = {"opaque": alpha == 255, "edge": (alpha > 0) & (alpha < 255),
               "clear": alpha == 0}
    return {name: (int(mask.sum()), int(diff[mask].max()) if mask.any() else 0)
            for name, mask in classes.items()}


def report(line):
    """A line for the suite's summary (scripts/test-obs prints them)."""
    path = os.environ.get("ORVANE_OBS_REPORT")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(line + "\n")
