"""The filter's time in a real OBS, per frame, from OBS's own profiler: a
1920 x 1080 image source with the filter in a 1920 x 1080 scene, OBS pinned
to the cores given, run for a number of frames and ended as a user ends it,
after which the profiler's results close OBS's log. Run by bench/obs/run in
a network namespace of its own:

  obs_bench.py PLUGIN_FOLDER CPUS FRAMES FPS SETTINGS_JSON
"""

import json
import pathlib
import re
import sys
import tempfile

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "obs" / "studio"))

import cards  # noqa: E402
from obs_studio import ObsStudio, orvane_filter  # noqa: E402

SECTIONS = ("orvane: frame", "orvane: capture", "orvane: stage",
            "orvane: read back", "orvane: effect", "orvane: upload")


def camera_picture(width=1920, height=1080, seed=7):
    """Something like a camera's frame: smooth shapes under a little noise,
    opaque."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    base = np.stack([
        128 + 100 * np.sin(x / 97.0) * np.cos(y / 131.0),
        128 + 90 * np.sin((x + y) / 173.0),
        128 + 80 * np.cos(x / 61.0 - y / 89.0),
    ], axis=-1)
    base += rng.normal(0.0, 6.0, base.shape)
    rgba = np.empty((height, width, 4), np.uint8)
    rgba[..., :3] = np.clip(base, 0, 255).astype(np.uint8)
    rgba[..., 3] = 255
    return rgba


def profiler_results(log):
    """Each section's line from the profiler's results: its median and
    99th percentile, in ms, where it ran."""
    results = {}
    start = log.find("== Profiler Results")
    for line in log[start:].splitlines():
        for name in SECTIONS:
            # OBS writes a no-break space between a number and "ms".
            match = re.search(re.escape(name) + r": min=([\d.]+)\s*ms, "
                              r"median=([\d.]+)\s*ms, max=([\d.]+)\s*ms, "
                              r"99th percentile=([\d.]+)\s*ms", line)
            if match and name not in results:
                results[name] = {"min": float(match.group(1)),
                                 "median": float(match.group(2)),
                                 "max": float(match.group(3)),
                                 "p99": float(match.group(4))}
    return results


def main(plugin, cpus, frames, fps, settings):
    with tempfile.TemporaryDirectory(prefix="orvane-obs-bench-") as folder:
        picture = cards.save(camera_picture(),
                             pathlib.Path(folder) / "camera.png")
        sources = [{"name": "Camera", "file": picture, "at": (0, 0),
                    "filters": [orvane_filter("Orvane", settings)]}]
        with ObsStudio(plugin, sources, canvas=(1920, 1080), fps=fps,
                       cpus=cpus) as obs:
            # However slowly OBS runs, within a frame a second.
            obs.frames(("Sleep", {"sleepFrames": frames}), timeout=frames)
            stats = obs.request("GetStats")
            obs.shut_down()
            log = obs.log()
            results = profiler_results(log)
    missing = [name for name in SECTIONS if name not in results]
    if missing:
        sys.exit(f"no profiler results for {missing}:\n" +
                 log[log.find("== Profiler Results"):])
    print(json.dumps({"settings": settings, "fps": fps, "cpus": cpus,
                      "frames": frames, "sections": results,
                      "obs": {k: stats[k] for k in (
                          "averageFrameRenderTime", "renderSkippedFrames",
                          "renderTotalFrames", "outputSkippedFrames",
                          "outputTotalFrames", "cpuUsage")}}))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]),
         json.loads(sys.argv[5]))
