"""A picture of OBS as its user sees it with the filter: the sample card
turned and lit in the scene, and the filter's properties in OBS's Filters
window. Run by scripts/obs-screenshot in a network namespace of its own:
take_screenshot.py TOOL OUTPUT.png."""

import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from obs_studio import ObsStudio, orvane_filter  # noqa: E402

SETTINGS = {"swivel": 30.0, "tilt": -20.0, "specular": True}


def main(tool, output):
    with tempfile.TemporaryDirectory(prefix="orvane-obs-shot-") as folder:
        # The built-in sample card in a transparent frame, which leaves the
        # turned card room within the source.
        card = pathlib.Path(folder) / "card.png"
        subprocess.run([tool, "render", "-o", str(card), "--quiet",
                        "--frame", "720x480"], check=True, timeout=60)
        sources = [{"name": "Sample card", "file": card, "at": (280, 120),
                    "filters": [orvane_filter("Orvane", SETTINGS)]}]
        with ObsStudio(os.environ["ORVANE_OBS_PLUGIN"], sources,
                       window=(1880, 760)) as obs:
            obs.request("OpenInputFiltersDialog", inputName="Sample card")
            # The window opens and paints over some frames.
            obs.frames(("Sleep", {"sleepFrames": 30}))
            # No window manager places the windows: side by side.
            place(obs.display, "^OBS ", 0, 0, 1000, 760)
            place(obs.display, "^Filters for", 1010, 0, 870, 760)
            obs.frames(("Sleep", {"sleepFrames": 30}))
            subprocess.run(["import", "-display", obs.display, "-window",
                            "root", str(output)], check=True, timeout=60)


def place(display, title, x, y, width, height):
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                            title], env=env, capture_output=True, text=True,
                           timeout=30, check=True).stdout.split()
    for window in found:
        subprocess.run(["xdotool", "windowsize", window, str(width),
                        str(height), "windowmove", window, str(x), str(y)],
                       env=env, check=True, timeout=30)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
