# The module's pictures are the tool's, pixel for pixel, with the origins it
# reports.
import numpy as np
import pytest

import orvane
from tool_runs import alpha_picture, tool_outcome, tool_render

# Every path of a render: the copy of an untouched layer, the fast and the
# filtered samplers, the highlight, the wireframe with its marker, a canvas,
# an edge-on card, angles beyond a turn, one thread.
CASES = [
    {},
    {"swivel": 30.0, "tilt": 20.0, "specular": True},
    {"swivel": -40.25, "tilt": 10.0, "quality": "draft"},
    {"swivel": 35.0, "tilt": -25.0, "distance": 12.345},
    {"swivel": 20.0, "tilt": 15.0, "preview": True, "specular": True, "background": "#80102030"},
    {"swivel": 25.0, "canvas": (10, 20, 300, 200)},
    {"swivel": 90.0},
    {"swivel": -370.0, "tilt": 200.5},
    {"swivel": 60.0, "tilt": 30.0, "distance": -40.0, "threads": 1},
    {"swivel": 15.0, "specular": True, "quality": "draft"},
]


@pytest.mark.parametrize("settings", CASES, ids=repr)
@pytest.mark.parametrize("source", ["card", "alpha"])
def test_render_equals_the_tool(tmp_path, card, alpha_png, source, settings):
    image, path = (card, None) if source == "card" else (alpha_picture(), alpha_png)
    expected, origin, _ = tool_render(tmp_path, path, settings)
    picture, got_origin = orvane.render(image, **settings)
    assert picture.dtype == np.uint8 and picture.flags.c_contiguous
    assert picture.shape == expected.shape
    assert np.array_equal(picture, expected)
    assert got_origin == origin


# A frame larger than the layer, one smaller with odd differences (the layer
# centred, rounded towards the top left), one the card leaves partly.
FRAME_CASES = [
    ("card", (640, 360), {"swivel": 20.0}),
    ("card", (101, 77), {"tilt": 40.0, "specular": True}),
    ("alpha", (48, 30), {"swivel": 30.0, "distance": -20.0}),
]


@pytest.mark.parametrize("source,frame,settings", FRAME_CASES, ids=repr)
def test_a_frame_is_the_tools(tmp_path, card, alpha_png, source, frame, settings):
    image, path = (card, None) if source == "card" else (alpha_picture(), alpha_png)
    expected, origin, _ = tool_render(tmp_path, path, {**settings, "frame": frame})
    picture, got_origin = orvane.render(image, frame=frame, **settings)
    assert picture.shape == (frame[1], frame[0], 4)
    assert np.array_equal(picture, expected)
    assert got_origin == origin


# Placements in a frame, as the tool's --at: at the corner, partly outside
# on each side, wholly outside, and one so far out that the effect's 16-bit
# origin cannot hold it. Where the tool refuses, the module raises
# RenderError with its words.
AT_CASES = [
    ("card", (640, 360), (0, 0), {"swivel": 20.0}),
    ("card", (640, 360), (-100, 50), {"swivel": -30.0, "tilt": 10.0, "specular": True}),
    ("card", (101, 77), (5, -300), {"tilt": 40.0}),
    ("alpha", (48, 30), (30, 20), {"swivel": 30.0, "distance": -20.0, "quality": "draft"}),
    ("alpha", (64, 48), (1000, -1000), {}),
    ("card", (1000, 1000), (-33000, 0), {"distance": -100.0}),
]


@pytest.mark.parametrize("source,frame,at,settings", AT_CASES, ids=repr)
def test_at_places_the_layer_as_the_tools_at(tmp_path, card, alpha_png, source, frame, at, settings):
    image, path = (card, None) if source == "card" else (alpha_picture(), alpha_png)
    outcome = tool_outcome(tmp_path, path, {**settings, "frame": frame, "at": at})
    if isinstance(outcome, str):
        with pytest.raises(orvane.RenderError) as raised:
            orvane.render(image, frame=frame, at=at, **settings)
        assert str(raised.value) == outcome
        return
    expected, origin = outcome
    picture, got_origin = orvane.render(image, frame=frame, at=at, **settings)
    assert np.array_equal(picture, expected)
    assert got_origin == origin == at


def swapped(picture):
    """RGBA as BGRA, or back; RGB as BGR."""
    order = [2, 1, 0, 3][: picture.shape[2]]
    return np.ascontiguousarray(picture[:, :, order])


def test_opencv_channel_orders_need_no_conversion(tmp_path, card):
    settings = {"swivel": 30.0, "tilt": -20.0, "specular": True}
    expected, origin = orvane.render(card, **settings)
    picture, got_origin = orvane.render(swapped(card), channels="BGRA", **settings)
    assert np.array_equal(picture, swapped(expected)) and got_origin == origin
    # Without alpha: taken as opaque, given back with alpha in the same order.
    opaque = card.copy()
    opaque[:, :, 3] = 255
    expected, origin = orvane.render(opaque, **settings)
    for channels, image, result in (("RGB", opaque[:, :, :3], expected),
                                    ("BGR", swapped(opaque[:, :, :3]), swapped(expected))):
        picture, got_origin = orvane.render(np.ascontiguousarray(image), channels=channels, **settings)
        assert picture.shape == result.shape and np.array_equal(picture, result) and got_origin == origin
    # Files: the same PNG from either order; read back in either.
    orvane.write_png(tmp_path / "rgba.png", card, origin)
    orvane.write_png(tmp_path / "bgra.png", swapped(card), origin, channels="BGRA")
    assert (tmp_path / "rgba.png").read_bytes() == (tmp_path / "bgra.png").read_bytes()
    assert np.array_equal(orvane.read_png(tmp_path / "rgba.png", channels="BGRA"), swapped(card))
    orvane.write_png(tmp_path / "rgb.png", np.ascontiguousarray(opaque[:, :, :3]), channels="RGB")
    assert np.array_equal(orvane.read_png(tmp_path / "rgb.png"), opaque)


def test_a_session_keeps_the_layer_across_channel_orders(card):
    with orvane.Session() as session:
        first, origin = session.render(card, swivel=10.0)
        second, second_origin = session.render(swapped(card), swivel=10.0, channels="BGRA")
    assert np.array_equal(second, swapped(first)) and second_origin == origin


def test_a_session_renders_as_single_calls(card):
    with orvane.Session() as session:
        for swivel in (0.0, 10.0, 20.0, 20.0):
            picture, origin = session.render(card, swivel=swivel, tilt=5.0)
            expected, expected_origin = orvane.render(card, swivel=swivel, tilt=5.0)
            assert np.array_equal(picture, expected)
            assert origin == expected_origin


def test_a_session_sees_an_image_changed_in_place(card):
    image = card.copy()
    session = orvane.Session()
    before, _ = session.render(image, swivel=30.0)
    image[:, :, 0] = 255 - image[:, :, 0]
    after, _ = session.render(image, swivel=30.0)
    expected, _ = orvane.render(image.copy(), swivel=30.0)
    assert np.array_equal(after, expected)
    assert not np.array_equal(after, before)


def test_a_closed_session_renders_no_more(card):
    with orvane.Session() as session:
        session.render(card)
    with pytest.raises(RuntimeError, match="the session is closed"):
        session.render(card)
    session.close()


def test_pictures_round_trip_through_png_files(tmp_path):
    picture = alpha_picture()
    orvane.write_png(tmp_path / "out.png", picture)
    assert np.array_equal(orvane.read_png(str(tmp_path / "out.png")), picture)


def test_png_files_with_the_origin_are_the_tools(tmp_path, card):
    settings = {"swivel": 30.0, "tilt": 20.0, "specular": True}
    _, _, tool_file = tool_render(tmp_path, None, settings)
    picture, origin = orvane.render(card, **settings)
    orvane.write_png(tmp_path / "module.png", picture, origin)
    assert (tmp_path / "module.png").read_bytes() == tool_file.read_bytes()


def test_the_sample_card_is_the_tools(tmp_path, card):
    expected, origin, _ = tool_render(tmp_path, None, {})
    assert np.array_equal(card, expected) and origin == (0, 0)


def test_params_are_the_effects_definitions():
    params = orvane.params()
    assert [(p["index"], p["name"], p["keyword"], p["type"]) for p in params] == [
        (1, "Swivel", "swivel", "angle"),
        (2, "Tilt", "tilt", "angle"),
        (3, "Distance to Image", "distance", "slider"),
        (4, "Specular Highlight", "specular", "checkbox"),
        (5, "Preview", "preview", "checkbox"),
    ]
    distance = params[2]
    assert distance["accepted"] == (-30000.0, 30000.0)
    assert distance["slider"] == (0.0, 100.0)
    assert distance["default"] == 0.0 and distance["precision"] == 1
    assert params[3]["default"] is False
    assert params[3]["text"] == "Show Specular Highlight"


def test_help_shows_the_signatures_units_and_origin():
    import pydoc

    text = pydoc.render_doc(orvane, renderer=pydoc.plaintext)
    for line in (
        "render(image, *, swivel=0.0, tilt=0.0, distance=0.0, specular=False, preview=False, "
        "quality='high', canvas=None, frame=None, at=None, background=None, channels='RGBA', threads=None)",
        "class Session",
        "read_png(path, *, channels='RGBA')",
        "write_png(path, picture, origin=None, *, channels='RGBA')",
        "class RenderError",
        "swivel      the turn about the vertical axis, in degrees",
        "(x, y) where the layer's pixel (0, 0) lies in picture",
    ):
        assert line in text
    assert orvane.__version__ == orvane._orvane.__version__ != "unknown"
