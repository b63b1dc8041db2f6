"""The module in a real OBS: the filter's pictures, taken with OBS's own
GetSourceScreenshot, against `orvane render` of the same picture and values.

OBS's colour handling changes pixels in two places, both in alpha, and
nowhere else: its image source premultiplies a picture's colour by its
alpha as it loads it (libobs's gs_premultiply_xyza, in single precision),
which loses colour where alpha is low; and GetSourceScreenshot copies the
premultiplied pixels into a PNG as they are, so a pixel that is neither
opaque nor transparent holds its colour times its alpha. The filter itself
takes OBS's premultiplied frame to straight alpha and back exactly. So:
opaque pixels come through byte for byte, the screenshot equals the tool's
picture premultiplied byte for byte, and for a translucent source the
screenshot equals, byte for byte, the tool's render of the picture as OBS
loaded it; the tests measure how far that is from the plain render.

The tests share one OBS and run in order: the last ones remove a filter and
end OBS.
"""

import re

import numpy as np
import pytest

import cards
from conftest import RESTORED

CASES = {
    "untouched": {},
    "turned": {"swivel": 35.0},
    "tilted with highlight": {"tilt": -28.0, "swivel": 8.0, "specular": True},
    "draft": {"swivel": -40.0, "tilt": 15.0, "draft": True},
    "preview": {"swivel": 30.0, "tilt": -20.0, "specular": True,
                "preview": True, "background": 0xC0404040},
    "closer than the eye": {"swivel": 12.0, "tilt": 6.0, "distance": -150.0},
}


def expect_exact(got, want, what):
    message = cards.differences(got, want)
    assert not message, f"{what}: {message}"


def test_module_loaded_without_error(obs):
    log = obs.log()
    assert re.search(r"\[orvane\] Orvane, v4\.0, effect \S+liborvane\.so", log)
    assert re.search(r"^\S+:\s+orvane\.so$", log, re.M), \
        "orvane.so is not among OBS's loaded modules"
    # The module's own lines are these three kinds, nothing else.
    known = re.compile(r"\[orvane\] (Orvane, v[\d.]+, effect |filter '[^']*': "
                       r"session (started|shut down) \(\d+ open\)$)")
    for line in log.splitlines():
        if "orvane" in line.lower():
            assert "[orvane]" not in line or known.search(line), line
            assert not re.search(r"fail|error|not loaded", line, re.I), line
    cards.report("module loaded from the per-user plug-in folder; "
                 "no error from it in OBS's log")


def test_values_restored_from_the_scene_collection(obs, pictures, tool,
                                                    tmp_path):
    shot = np.asarray(obs.screenshot("Card"))
    want = cards.tool_render(tool, pictures["Card"], RESTORED,
                             tmp_path / "want.png")
    expect_exact(shot, cards.premultiply(want), "restored")
    settings = obs.request("GetSourceFilter", sourceName="Card",
                           filterName="Orvane")["filterSettings"]
    assert settings == RESTORED


@pytest.mark.parametrize("case", CASES)
def test_opaque_source_against_the_tool(obs, pictures, tool, tmp_path, case):
    settings = CASES[case]
    obs.set_filter("Card", "Orvane", settings)
    shot = np.asarray(obs.screenshot("Card"))
    want = cards.tool_render(tool, pictures["Card"], settings,
                             tmp_path / "want.png")
    # Byte for byte, once the tool's straight alpha is premultiplied as OBS
    # keeps it.
    expect_exact(shot, cards.premultiply(want), case)
    stats = cards.straight_difference(shot, want)
    opaque, opaque_diff = stats["opaque"]
    edge, edge_diff = stats["edge"]
    assert opaque_diff == 0
    if case == "untouched":
        # The source itself, as OBS shows it without the filter.
        expect_exact(shot, cards.read(pictures["Card"]), case)
    cards.report(f"{case}: {opaque} opaque pixels equal to orvane render byte "
                 f"for byte; {edge} edge pixels hold their colour "
                 f"premultiplied, up to {edge_diff} off the straight colour")


def test_translucent_source_as_obs_loads_it(obs, pictures, tool, tmp_path):
    settings = {"swivel": 25.0, "tilt": -15.0, "specular": True}
    obs.set_filter("Glass", "Orvane", {})
    untouched = np.asarray(obs.screenshot("Glass"))
    original = cards.read(pictures["Glass"])
    loaded = cards.obs_premultiply(original)
    # An untouched card hands back what the image source drew: the picture
    # premultiplied as libobs does it.
    expect_exact(untouched, loaded, "untouched translucent")

    obs.set_filter("Glass", "Orvane", settings)
    shot = np.asarray(obs.screenshot("Glass"))
    # What the filter receives is the loaded picture; made straight, it is
    # what the effect renders from.
    seen = cards.save(cards.straighten(loaded), tmp_path / "seen.png")
    want = cards.tool_render(tool, seen, settings, tmp_path / "want.png")
    expect_exact(shot, cards.premultiply(want), "translucent")

    plain = cards.tool_render(tool, pictures["Glass"], settings,
                              tmp_path / "plain.png")
    assert np.array_equal(shot[..., 3], plain[..., 3]), "alpha differs"
    lost = np.abs(cards.straighten(loaded)[..., :3].astype(int) -
                  original[..., :3].astype(int))
    lost = lost[(original[..., 3] > 0)]
    stats = cards.straight_difference(cards.premultiply(want), plain)
    changed = int((np.abs(want.astype(int) - plain.astype(int)).max(axis=2) >
                   0).sum())
    cards.report(
        "translucent source: equal byte for byte to orvane render of the "
        "picture as OBS's image source loads it (premultiplied in single "
        "precision); against the plain render alpha is equal everywhere and "
        f"{changed} pixels differ in colour: loading loses up to "
        f"{int(lost.max())} of a straight colour where alpha is low; "
        f"opaque output pixels off by up to {stats['opaque'][1]}")


def test_after_another_filter(obs, pictures, tool, tmp_path):
    """OBS's Crop/Pad before Orvane, padding the source: the filter takes
    what the filter before it draws, at its size, and the turned card has
    room. GetSourceScreenshot of a source keeps to the source's own size
    (obs-websocket 5.1), so the card is taken from the scene, where the
    source sits at the corner."""
    pad = 40
    settings = {"swivel": 40.0, "tilt": -25.0, "specular": True}
    obs.request("CreateSourceFilter", sourceName="Card", filterName="Pad",
                filterKind="crop_filter",
                filterSettings={"left": -pad, "top": -pad, "right": -pad,
                                "bottom": -pad})
    try:
        obs.request("SetSourceFilterIndex", sourceName="Card",
                    filterName="Pad", filterIndex=0)
        obs.set_filter("Card", "Orvane", settings)
        scene = np.asarray(obs.screenshot("Scene"))
    finally:
        obs.request("RemoveSourceFilter", sourceName="Card", filterName="Pad")
    card = cards.read(pictures["Card"])
    padded = np.zeros((card.shape[0] + 2 * pad, card.shape[1] + 2 * pad, 4),
                      np.uint8)
    padded[pad:-pad, pad:-pad] = card
    picture = cards.save(padded, tmp_path / "padded.png")
    want = cards.tool_render(tool, picture, settings, tmp_path / "want.png")
    shot = scene[:want.shape[0], :want.shape[1]]
    expect_exact(shot, cards.premultiply(want), "padded, in the scene")
    cards.report(f"after OBS's Crop/Pad, which pads the source by {pad} "
                 "pixels, the filter renders the padded source: the card "
                 "whole, equal in the scene byte for byte")


def test_asynchronous_source(obs, pictures, tool, tmp_path):
    """A media source (asynchronous: FFmpeg decodes the picture and hands
    OBS a frame) through the filter."""
    settings = {"swivel": -20.0, "tilt": 25.0, "specular": True}
    want = cards.tool_render(tool, pictures["Other"], settings,
                             tmp_path / "want.png")
    # The source has its size once FFmpeg has decoded the first frame.
    for _ in range(100):
        status = obs.request("GetMediaInputStatus", inputName="Media")
        if status["mediaState"] in ("OBS_MEDIA_STATE_PLAYING",
                                    "OBS_MEDIA_STATE_ENDED"):
            break
        obs.frames(("Sleep", {"sleepFrames": 3}))
    obs.set_filter("Media", "Orvane", settings)
    shot = np.asarray(obs.screenshot("Media"))
    expect_exact(shot, cards.premultiply(want), "media source")
    cards.report("a media source (asynchronous frames) renders the tool's "
                 "picture byte for byte")


def test_second_instance_renders_on_its_own(obs, pictures, tool, tmp_path):
    card = {"swivel": -30.0, "tilt": 10.0}
    other = {"swivel": 20.0, "tilt": 30.0, "specular": True, "draft": True}
    obs.request("CreateSourceFilter", sourceName="Other", filterName="Second",
                filterKind="orvane_filter", filterSettings=other)
    obs.set_filter("Card", "Orvane", card)
    for source, settings in (("Card", card), ("Other", other)):
        shot = np.asarray(obs.screenshot(source))
        want = cards.tool_render(tool, pictures[source], settings,
                                 tmp_path / f"{source}.png")
        expect_exact(shot, cards.premultiply(want), source)
    assert "filter 'Second': session started (4 open)" in obs.log()
    cards.report("a second filter instance on another source, another size "
                 "and other values renders its own picture")


def test_removing_the_filter_frees_its_session(obs, pictures):
    obs.request("RemoveSourceFilter", sourceName="Other", filterName="Second")
    assert obs.wait_for_log("filter 'Second': session shut down (3 open)")
    expect_exact(np.asarray(obs.screenshot("Other")),
                 cards.read(pictures["Other"]), "without the filter")
    cards.report("removing the filter while OBS runs shuts its session down; "
                 "the source shows unfiltered")


def test_obs_saves_the_values_and_ends_cleanly(obs):
    last = {"swivel": 12.5, "tilt": -7.25, "distance": 20.0,
            "specular": True, "background": 0x80FF0000}
    obs.set_filter("Card", "Orvane", last)
    code = obs.shut_down()
    assert code == 0
    saved = obs.saved_collection()
    card = next(s for s in saved["sources"] if s["name"] == "Card")
    assert card["filters"][0]["settings"] == last
    log = obs.log()
    assert "session shut down (0 open)" in log
    assert "orvane: frame" in log  # among the profiler's results
    cards.report("OBS saved the filter's values in the scene collection and "
                 "shut every session down on exit")
