# One OBS for the module's tests: started once with a scene collection of
# image sources, one of them carrying the filter, and stopped at the end.
# ORVANE_BUILD_DIR names the build whose tool renders the expected
# pictures; ORVANE_OBS_PLUGIN the per-user plug-in folder OBS loads the
# module from (scripts/test-obs makes it from an installed prefix).
import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

import cards  # noqa: E402
from obs_studio import ObsStudio, orvane_filter  # noqa: E402

# The filter's values in the saved scene collection that OBS starts with.
RESTORED = {"swivel": 30.0, "tilt": -20.0, "specular": True}


@pytest.fixture(scope="session")
def tool():
    build = pathlib.Path(os.environ.get("ORVANE_BUILD_DIR", "build"))
    path = build / "bin" / "orvane"
    assert path.exists(), f"no tool at {path}"
    return path


@pytest.fixture(scope="session")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    return {
        "Card": cards.save(cards.opaque_card(), folder / "card.png"),
        "Glass": cards.save(cards.translucent_card(), folder / "glass.png"),
        "Other": cards.save(cards.striped_card(), folder / "other.png"),
    }


@pytest.fixture(scope="session")
def obs(pictures):
    plugin = os.environ.get("ORVANE_OBS_PLUGIN")
    assert plugin, "ORVANE_OBS_PLUGIN names no plug-in folder"
    sources = [
        {"name": "Card", "file": pictures["Card"], "at": (0, 0),
         "filters": [orvane_filter("Orvane", RESTORED)]},
        {"name": "Glass", "file": pictures["Glass"], "at": (400, 0),
         "filters": [orvane_filter("Orvane", {})]},
        {"name": "Other", "file": pictures["Other"], "at": (700, 0)},
        {"name": "Media", "file": pictures["Other"], "at": (0, 400),
         "media": True, "filters": [orvane_filter("Orvane", {})]},
    ]
    with ObsStudio(plugin, sources) as studio:
        yield studio
