# What the module refuses, and how it says so, in Python's terms: unknown
# keywords, values out of range (the ranges the tool checks too), arrays it
# cannot read as pictures (with how to convert them), paths that are no
# names, frames the effect refuses, and an effect library that is not there.
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import orvane
from tool_runs import tool_refusal

GOOD = np.zeros((6, 8, 4), np.uint8)
RANGE = "accepts -32768 to 32767.99998"
COLOURS = "accepts '#RRGGBB', '#AARRGGBB' or a name: transparent, black, white, grey, red, green, blue"
PLACES = "x and y each from -268435456 to 268435456 pixels, where the layer's top-left corner lies in the frame"

# Calls and their messages, word for word; True where the tool refuses the
# same settings too (its options checked by the same limits).
WRONG_CALLS = [
    ({"swivle": 30}, TypeError, "render() got an unexpected keyword argument 'swivle' (did you mean 'swivel'?)", False),
    ({"specualr": True}, TypeError, "render() got an unexpected keyword argument 'specualr' (did you mean 'specular'?)", False),
    ({"tlit": 5}, TypeError, "render() got an unexpected keyword argument 'tlit' (did you mean 'tilt'?)", False),
    ({"colour": "red"}, TypeError, "render() got an unexpected keyword argument 'colour'", False),
    ({"swivel": 1e9}, ValueError, "swivel=1e+09: " + RANGE, True),
    ({"tilt": -40000.0}, ValueError, "tilt=-40000: " + RANGE, True),
    ({"swivel": float("nan")}, ValueError, "swivel=nan: " + RANGE, False),
    ({"tilt": float("-inf")}, ValueError, "tilt=-inf: " + RANGE, False),
    ({"distance": 40000}, ValueError, "distance=40000: accepts -30000 to 30000", True),
    ({"distance": -30000.5}, ValueError, "distance=-30000.5: accepts -30000 to 30000", True),
    ({"canvas": (0, 0, 0, 10)}, ValueError, "canvas=(0, 0, 0, 10): left must lie below right and top below bottom", True),
    ({"canvas": (0, 0, 2**40, 5)}, ValueError,
     "canvas=(0, 0, 1099511627776, 5): each edge from -268435456 to 268435456 layer pixels", True),
    ({"frame": (0, 5)}, ValueError, "frame=(0, 5): each side from 1 to 30000 pixels", True),
    ({"frame": (30001, 2)}, ValueError, "frame=(30001, 2): each side from 1 to 30000 pixels", True),
    ({"frame": (20000, 20000)}, ValueError, "frame=(20000, 20000): more than 268435456 pixels in all", True),
    ({"frame": (64, 48), "canvas": (0, 0, 8, 8)}, ValueError,
     "canvas=(0, 0, 8, 8): not with frame=, which gives the extent the host offers", True),
    ({"at": (3, 4)}, ValueError, "at=(3, 4): needs frame=(width, height), the frame it places the layer in", True),
    ({"frame": (64, 48), "at": (2**28 + 1, 0)}, ValueError, "at=(268435457, 0): " + PLACES, True),
    ({"frame": (64, 48), "at": (0, -(2**70))}, ValueError, "at=(0, -1180591620717411303424): " + PLACES, True),
    ({"background": "#12345"}, ValueError, "background='#12345': " + COLOURS, True),
    ({"background": "pink"}, ValueError, "background='pink': " + COLOURS, True),
    ({"quality": "medium"}, ValueError, "quality='medium': accepts 'draft' or 'high'", True),
    ({"threads": 0}, ValueError, "threads=0: accepts 1 to 4096", False),
    ({"threads": 5000}, ValueError, "threads=5000: accepts 1 to 4096", False),
    ({"channels": "ARGB"}, ValueError, "channels='ARGB': accepts 'RGBA', 'BGRA' (OpenCV's order), 'RGB' or 'BGR'", False),
    ({"swivel": "30"}, TypeError, "swivel: expected a number, got str", False),
    ({"specular": "yes"}, TypeError, "specular: expected True or False, got str", False),
    ({"quality": 1}, TypeError, "quality: expected 'draft' or 'high', got int", False),
    ({"threads": 1.5}, TypeError, "threads: expected a whole number or None, got float", False),
    ({"threads": True}, TypeError, "threads: expected a whole number or None, got bool", False),
    ({"canvas": [1, 2]}, TypeError, "canvas: expected (left, top, right, bottom) whole numbers, got list", False),
    ({"canvas": "0,0,8,8"}, TypeError, "canvas: expected (left, top, right, bottom) whole numbers, got str", False),
    ({"canvas": (0.5, 0, 1, 1)}, TypeError, "canvas: expected (left, top, right, bottom) whole numbers, got tuple", False),
    ({"frame": 64}, TypeError, "frame: expected (width, height) whole numbers, got int", False),
    ({"frame": (64, 48), "at": (1.5, 2)}, TypeError, "at: expected (x, y) whole numbers, got tuple", False),
    ({"background": 0xFF0000}, TypeError, "background: expected a colour name or '#RRGGBB', got int", False),
    ({"channels": 4}, TypeError, "channels: expected 'RGBA', 'BGRA', 'RGB' or 'BGR', got int", False),
]


@pytest.mark.parametrize("settings,error,message,tool_too", WRONG_CALLS, ids=repr)
def test_wrong_calls_are_refused_in_pythons_terms(tmp_path, card, settings, error, message, tool_too):
    with pytest.raises(error) as raised:
        orvane.render(card, **settings)
    assert str(raised.value) == message
    with pytest.raises(error) as raised:
        orvane.Session().render(card, **settings)
    assert str(raised.value) == message.replace("render()", "Session.render()")
    if tool_too:
        tool_refusal(tmp_path, settings)


@pytest.mark.parametrize("call,message", [
    (lambda card: orvane.render(card, 30), "render() takes 1 positional argument but 2 were given"),
    (lambda card: orvane.render(), "render() missing required argument 'image'"),
    (lambda card: orvane.render(card, image=card), "render() got multiple values for argument 'image'"),
    (lambda card: orvane.render(image=card, swivel=1, tilit=2), "render() got an unexpected keyword argument 'tilit' (did you mean 'tilt'?)"),
    (lambda card: orvane.write_png("out.png"), "write_png() missing required argument 'picture'"),
    (lambda card: orvane.read_png("card.png", channel="BGRA"),
     "read_png() got an unexpected keyword argument 'channel' (did you mean 'channels'?)"),
    (lambda card: orvane.Session(1), "Session() takes 0 positional arguments but 1 was given"),
], ids=["positional", "missing", "twice", "keyword given", "write_png", "read_png", "Session"])
def test_calls_that_python_would_refuse_name_the_argument(card, call, message):
    with pytest.raises(TypeError) as raised:
        call(card)
    assert str(raised.value) == message


BAD_ARRAYS = {
    "list": ([[[0, 0, 0, 0]]], {}, TypeError,
             "image: expected a numpy.ndarray of shape (H, W, 4) and dtype uint8, got list"),
    "float32": (GOOD.astype(np.float32), {}, TypeError,
                "image: dtype float32, expected uint8: scale and round, e.g. "
                "numpy.round(numpy.clip(image, 0, 1) * 255).astype(numpy.uint8) for values from 0 to 1"),
    "float64 RGB": (GOOD[:, :, :3].astype(np.float64), {"channels": "RGB"}, TypeError,
                    "image: dtype float64, expected uint8: scale and round, e.g. "
                    "numpy.round(numpy.clip(image, 0, 1) * 255).astype(numpy.uint8) for values from 0 to 1"),
    "uint16": (GOOD.astype(np.uint16), {}, TypeError,
               "image: dtype uint16, expected uint8: e.g. numpy.round(image / 257).astype(numpy.uint8) "
               "for values from 0 to 65535"),
    "int16": (GOOD.astype(np.int16), {}, TypeError,
              "image: dtype int16, expected uint8: e.g. numpy.clip(image, 0, 255).astype(numpy.uint8) "
              "for values from 0 to 255"),
    "bool": (GOOD.astype(bool), {}, TypeError, "image: dtype bool, expected uint8: e.g. image.astype(numpy.uint8) * 255"),
    "grey": (GOOD[:, :, 0], {}, ValueError,
             "image: shape (6, 8) is one channel (grey): numpy.dstack((image, image, image)) with channels='RGB' "
             "makes it a picture"),
    "rgb": (GOOD[:, :, :3].copy(), {}, ValueError,
            "image: shape (6, 8, 3) has no alpha: pass channels='RGB' (or 'BGR' for OpenCV's order) to take it "
            "as opaque, or add an alpha channel: numpy.dstack((image, numpy.full(image.shape[:2], 255, numpy.uint8)))"),
    "bgr as BGRA": (GOOD[:, :, :3].copy(), {"channels": "BGRA"}, ValueError,
                    "image: shape (6, 8, 3) has no alpha: pass channels='BGR' (or 'RGB') to take it as opaque, "
                    "or add an alpha channel: numpy.dstack((image, numpy.full(image.shape[:2], 255, numpy.uint8)))"),
    "rgba as RGB": (GOOD, {"channels": "RGB"}, ValueError,
                    "image: shape (6, 8, 4) has four channels: channels='RGB' takes three; "
                    "pass channels='RGBA' for a picture with alpha"),
    "four axes": (GOOD[..., None], {}, ValueError, "image: expected shape (H, W, 4), RGBA rows, got (6, 8, 4, 1)"),
    "two channels": (GOOD[:, :, :2].copy(), {"channels": "BGR"}, ValueError,
                     "image: expected shape (H, W, 3), BGR rows, got (6, 8, 2)"),
    "no rows": (np.zeros((0, 8, 4), np.uint8), {}, ValueError,
                "image: 8 x 0 pixels; a picture has 1 to 65535 pixels a side and at most 268435456 in all"),
    "too wide": (np.zeros((1, 70000, 4), np.uint8), {}, ValueError,
                 "image: 70000 x 1 pixels; a picture has 1 to 65535 pixels a side and at most 268435456 in all"),
    "every other column": (np.zeros((6, 16, 4), np.uint8)[:, ::2], {}, ValueError,
                           "image: the array is not C-contiguous (pass numpy.ascontiguousarray of it)"),
    "Fortran order": (np.asfortranarray(GOOD), {}, ValueError,
                      "image: the array is not C-contiguous (pass numpy.ascontiguousarray of it)"),
}


@pytest.mark.parametrize("array,settings,error,message", BAD_ARRAYS.values(), ids=BAD_ARRAYS.keys())
def test_arrays_that_are_no_pictures_say_how_to_convert(tmp_path, array, settings, error, message):
    for render in (orvane.render, orvane.Session().render):
        with pytest.raises(error) as raised:
            render(array, **settings)
        assert str(raised.value) == message
    with pytest.raises(error) as raised:
        orvane.write_png(tmp_path / "out.png", array, **settings)
    assert str(raised.value) == message.replace("image", "picture")
    assert not (tmp_path / "out.png").exists()


def test_a_refused_frame_raises_the_effects_message(tmp_path, card):
    # So close to the eye that the card covers far more than 30000 pixels.
    settings = {"distance": -1000.0}
    with pytest.raises(orvane.RenderError) as raised:
        orvane.render(card, **settings)
    error = raised.value
    assert isinstance(error, RuntimeError)
    assert str(error) == tool_refusal(tmp_path, settings)
    assert error.code == 516
    assert error.message == "Orvane cannot allocate a buffer larger than 30000 pixels in either dimension"
    # The session goes on after a refusal.
    with orvane.Session() as session:
        with pytest.raises(orvane.RenderError):
            session.render(card, **settings)
        assert np.array_equal(session.render(card, swivel=5.0)[0], orvane.render(card, swivel=5.0)[0])


def test_numpy_numbers_are_numbers(card):
    picture, origin = orvane.render(card, swivel=np.float32(30), specular=np.bool_(True),
                                    canvas=tuple(np.int64(v) for v in (0, 0, 200, 100)),
                                    threads=np.int32(2))
    expected, expected_origin = orvane.render(card, swivel=30.0, specular=True, canvas=(0, 0, 200, 100), threads=2)
    assert np.array_equal(picture, expected) and origin == expected_origin


def test_an_output_beyond_the_origins_reach_is_refused_as_the_tool_refuses_it(tmp_path, card):
    # Cut to a canvas 40000 pixels away, the effect's 16-bit origin says
    # 25536: the frame is refused instead of drawn from elsewhere on the card.
    settings = {"distance": -100.0, "canvas": (40000, 0, 41000, 1000)}
    with pytest.raises(orvane.RenderError) as raised:
        orvane.render(card, **settings)
    assert str(raised.value) == tool_refusal(tmp_path, settings)
    assert "would begin at (40000, 0) on the layer" in str(raised.value)


def test_origins_that_are_no_places_are_refused(tmp_path):
    for origin, error, message in (
        ("0,0", TypeError, "origin: expected (x, y) whole numbers or None, got str"),
        ((0, 0.5), TypeError, "origin: expected (x, y) whole numbers or None, got tuple"),
        ((0, 0, 0), TypeError, "origin: expected (x, y) whole numbers or None, got tuple"),
        ((2**31, 0), ValueError, "origin=(2147483648, 0): x and y each from -2147483647 to 2147483647"),
    ):
        with pytest.raises(error) as raised:
            orvane.write_png(tmp_path / "out.png", GOOD, origin)
        assert str(raised.value) == message
    assert not (tmp_path / "out.png").exists()


def python_refusal(path):
    with pytest.raises(ValueError) as raised:
        open(path, "rb")
    return str(raised.value)


@pytest.mark.parametrize("name", ["keep.txt\0.png", b"keep.txt\0.png"], ids=["str", "bytes"])
def test_a_null_byte_in_a_path_is_refused_as_open_refuses_it(tmp_path, name):
    keep = tmp_path / "keep.txt"
    keep.write_text("kept")
    path = os.path.join(os.fsencode(tmp_path) if isinstance(name, bytes) else str(tmp_path), name)
    with pytest.raises(ValueError) as raised:
        orvane.write_png(path, GOOD)
    assert str(raised.value) == python_refusal(path) == "embedded null byte"
    with pytest.raises(ValueError) as raised:
        orvane.read_png(path)
    assert str(raised.value) == "embedded null byte"
    assert keep.read_text() == "kept"
    assert os.listdir(tmp_path) == ["keep.txt"]


def test_paths_are_what_open_takes(tmp_path):
    # bytes, including a name that is no UTF-8, and os.PathLike.
    name = os.path.join(os.fsencode(tmp_path), b"\xff.png")
    orvane.write_png(name, GOOD)
    assert os.listdir(os.fsencode(tmp_path)) == [b"\xff.png"]
    assert np.array_equal(orvane.read_png(name), GOOD)
    assert np.array_equal(orvane.read_png(tmp_path / os.fsdecode(b"\xff.png")), GOOD)
    with pytest.raises(TypeError) as raised:
        orvane.write_png(3.5, GOOD)
    with pytest.raises(TypeError) as expected:
        os.fspath(3.5)
    assert str(raised.value) == str(expected.value)


def test_unreadable_files_raise_oserror_naming_the_file(tmp_path):
    (tmp_path / "text.png").write_text("not a picture")
    for path in (tmp_path / "missing.png", tmp_path / "text.png"):
        with pytest.raises(OSError, match=str(path)):
            orvane.read_png(path)
    with pytest.raises(OSError, match="no-such-folder"):
        orvane.write_png(tmp_path / "no-such-folder" / "out.png", GOOD)


def test_a_missing_effect_raises_plugin_error_naming_the_file(tmp_path):
    # The package without the effect beside its module.
    package = tmp_path / "orvane"
    shutil.copytree(os.path.dirname(orvane.__file__), package, symlinks=True,
                    ignore=shutil.ignore_patterns("liborvane.so", "__pycache__"))
    code = ("import orvane\n"
            "print(orvane.plugin_path())\n"
            "try:\n"
            "    orvane.render(orvane.sample_card())\n"
            "except orvane.PluginError as e:\n"
            "    print(e)\n")
    environment = dict(os.environ, PYTHONPATH=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment,
                            cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    plugin, message = result.stdout.splitlines()
    assert plugin == str(package / "liborvane.so")
    assert plugin in message


def test_without_numpy_the_import_says_how_to_get_it(tmp_path):
    # As under an interpreter that has no NumPy (pyenv's, say).
    code = "import sys\nsys.modules['numpy'] = None\nimport orvane\n"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 1
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: orvane needs NumPy, which this Python (%s) cannot import" % sys.executable)
    assert "python3 -m venv --system-site-packages" in last
