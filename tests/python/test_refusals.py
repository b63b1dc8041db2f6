# What the module refuses, and how it says so: arrays it cannot read as
# pictures, values the effect or the tool would not take, frames the effect
# refuses, and an effect library that is not there.
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import orvane
from tool_runs import BUILD_BIN, tool_refusal

GOOD = np.zeros((6, 8, 4), np.uint8)

BAD_ARRAYS = {
    "list": ([[[0, 0, 0, 0]]], TypeError, "expected a numpy.ndarray"),
    "float32": (GOOD.astype(np.float32), TypeError, "expected dtype uint8, got float32"),
    "int16": (GOOD.astype(np.int16), TypeError, "expected dtype uint8, got int16"),
    "int8": (GOOD.astype(np.int8), TypeError, "expected dtype uint8, got int8"),
    "bool": (GOOD.astype(bool), TypeError, "expected dtype uint8, got bool"),
    "grey": (GOOD[:, :, 0], ValueError, r"expected shape \(H, W, 4\), RGBA rows, got \(6, 8\)"),
    "rgb": (GOOD[:, :, :3], ValueError, r"got \(6, 8, 3\)"),
    "four axes": (GOOD[..., None], ValueError, r"got \(6, 8, 4, 1\)"),
    "no rows": (np.zeros((0, 8, 4), np.uint8), ValueError, "8 x 0 pixels"),
    "too wide": (np.zeros((1, 70000, 4), np.uint8), ValueError, "70000 x 1 pixels; a picture has 1 to 65535"),
    "every other column": (np.zeros((6, 16, 4), np.uint8)[:, ::2], ValueError, "not C-contiguous"),
    "Fortran order": (np.asfortranarray(GOOD), ValueError, "not C-contiguous"),
    "transposed": (np.zeros((8, 6, 4), np.uint8).transpose(1, 0, 2), ValueError, "not C-contiguous"),
}


@pytest.mark.parametrize("array,error,message", BAD_ARRAYS.values(), ids=BAD_ARRAYS.keys())
def test_arrays_that_are_no_pictures_are_refused(tmp_path, array, error, message):
    with pytest.raises(error, match="^image: .*" + message):
        orvane.render(array)
    with pytest.raises(error, match="^image: .*" + message):
        orvane.Session().render(array)
    with pytest.raises(error, match="^picture: .*" + message):
        orvane.write_png(tmp_path / "out.png", array)
    assert not (tmp_path / "out.png").exists()


# Values that the tool refuses too: the module's message is the tool's.
TOOL_REFUSALS = [
    {"swivel": 1e7},
    {"tilt": -40000.0},
    {"distance": 40000.0},
    {"distance": -30000.5},
    {"canvas": (0, 0, 0, 10)},
    {"canvas": (0, 0, 2**40, 5)},
    {"canvas": "1,2,3"},
    {"background": "#12345"},
    {"background": "pink"},
    {"frame": (0, 5)},
    {"frame": "12"},
    {"frame": (30001, 2)},
    {"frame": (20000, 20000)},
    {"frame": (64, 48), "canvas": (0, 0, 8, 8)},
]


@pytest.mark.parametrize("settings", TOOL_REFUSALS, ids=repr)
def test_bad_values_raise_the_tools_message(tmp_path, card, settings):
    message = tool_refusal(tmp_path, settings)
    with pytest.raises(ValueError) as raised:
        orvane.render(card, **settings)
    assert str(raised.value) == message


MODULE_REFUSALS = [
    ({"swivel": float("nan")}, ValueError, "--swivel nan: Swivel accepts"),
    ({"tilt": float("inf")}, ValueError, "--tilt inf: Tilt accepts"),
    ({"quality": "medium"}, ValueError, "--quality 'medium': draft or high"),
    ({"threads": 0}, ValueError, "--threads 0: from 1 to 4096"),
    ({"threads": 5000}, ValueError, "--threads 5000: from 1 to 4096"),
    ({"swivel": "30"}, TypeError, "swivel: expected a number, got str"),
    ({"specular": "yes"}, TypeError, "specular: expected True or False, got str"),
    ({"quality": 1}, TypeError, "quality: expected 'draft' or 'high', got int"),
    ({"threads": 1.5}, TypeError, "threads: expected a whole number or None"),
    ({"canvas": [1, 2]}, TypeError, "canvas: expected \\(left, top, right, bottom\\)"),
    ({"canvas": (0.5, 0, 1, 1)}, TypeError, "canvas: expected"),
    ({"frame": 64}, TypeError, "frame: expected \\(width, height\\)"),
    ({"background": 0xFF0000}, TypeError, "background: expected a colour"),
]


@pytest.mark.parametrize("settings,error,message", MODULE_REFUSALS, ids=repr)
def test_bad_keywords_are_refused_by_name(card, settings, error, message):
    with pytest.raises(error, match="^" + message):
        orvane.render(card, **settings)


def test_numpy_numbers_are_numbers(card):
    picture, origin = orvane.render(card, swivel=np.float32(30), specular=np.bool_(True),
                                    canvas=tuple(np.int64(v) for v in (0, 0, 200, 100)),
                                    threads=np.int32(2))
    expected, expected_origin = orvane.render(card, swivel=30.0, specular=True, canvas=(0, 0, 200, 100), threads=2)
    assert np.array_equal(picture, expected) and origin == expected_origin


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


def test_origins_that_are_no_places_are_refused(tmp_path):
    for origin, error, message in (
        ("0,0", TypeError, "origin: expected \\(x, y\\) whole numbers or None, got str"),
        ((0, 0.5), TypeError, "origin: expected"),
        ((0, 0, 0), TypeError, "origin: expected"),
        ((2**31, 0), ValueError, "origin \\(2147483648, 0\\): each from -2147483647 to 2147483647"),
    ):
        with pytest.raises(error, match="^" + message):
            orvane.write_png(tmp_path / "out.png", GOOD, origin)
    assert not (tmp_path / "out.png").exists()


def test_unreadable_files_raise_oserror_naming_the_file(tmp_path):
    (tmp_path / "text.png").write_text("not a picture")
    for path in (tmp_path / "missing.png", tmp_path / "text.png"):
        with pytest.raises(OSError, match=str(path)):
            orvane.read_png(path)
    with pytest.raises(OSError, match="no-such-folder"):
        orvane.write_png(tmp_path / "no-such-folder" / "out.png", GOOD)


def run_python(code, module_folder):
    environment = dict(os.environ, PYTHONPATH=str(module_folder))
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment)


def module_file():
    return next(BUILD_BIN.glob("orvane.cpython-*.so"))


def test_the_module_finds_the_effect_where_it_is_installed(tmp_path):
    module = module_file()
    installed = tmp_path / "lib" / "python3" / "dist-packages"
    installed.mkdir(parents=True)
    shutil.copy(module, installed)
    (tmp_path / "lib" / "orvane").mkdir()
    plugin = tmp_path / "lib" / "orvane" / "liborvane.so"
    shutil.copy(BUILD_BIN / "liborvane.so", plugin)
    result = run_python("import orvane; print(orvane.plugin_path()); "
                        "print(orvane.render(orvane.sample_card(), swivel=30)[1])", installed)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [str(plugin), str(orvane.render(orvane.sample_card(), swivel=30.0)[1])]


def test_a_missing_effect_raises_plugin_error_naming_the_file(tmp_path):
    shutil.copy(module_file(), tmp_path)
    result = run_python("import orvane\n"
                        "try:\n"
                        "    orvane.render(orvane.sample_card())\n"
                        "except orvane.PluginError as e:\n"
                        "    print(e)\n", tmp_path)
    assert result.returncode == 0, result.stderr
    assert str(tmp_path / "liborvane.so") in result.stdout
