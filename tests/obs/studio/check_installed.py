"""The installed package in OBS: with no per-user plug-in folder, OBS finds
the module where the package puts it, the module finds the installed
effect, and the filter renders what `orvane render` renders. Run by
scripts/test-package in a network namespace of its own, once the package is
installed: check_installed.py TOOL EXPECTED_EFFECT."""

import pathlib
import re
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parent))

import cards  # noqa: E402
from obs_studio import ObsStudio, orvane_filter  # noqa: E402


def main(tool, effect):
    settings = {"swivel": 30.0, "tilt": -20.0, "specular": True}
    with tempfile.TemporaryDirectory(prefix="orvane-obs-installed-") as folder:
        picture = cards.save(cards.opaque_card(),
                             pathlib.Path(folder) / "card.png")
        sources = [{"name": "Card", "file": picture, "at": (0, 0),
                    "filters": [orvane_filter("Orvane", settings)]}]
        with ObsStudio(None, sources) as obs:
            log = obs.log()
            loaded = re.search(r"\[orvane\] Orvane, v[\d.]+, effect (\S+)", log)
            if not loaded:
                sys.exit("OBS did not load the installed module:\n" + log)
            if loaded.group(1) != effect:
                sys.exit(f"the module loaded {loaded.group(1)}, not {effect}")
            shot = np.asarray(obs.screenshot("Card"))
            want = cards.tool_render(tool, picture, settings,
                                     pathlib.Path(folder) / "want.png")
            message = cards.differences(shot, cards.premultiply(want))
            if message:
                sys.exit("the installed filter's picture: " + message)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
