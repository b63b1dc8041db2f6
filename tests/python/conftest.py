# The module and the tool of one build: ORVANE_BUILD_DIR (default: build, in
# the repository) holds both in bin/; the module is imported from there.
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD_BIN = (ROOT / os.environ.get("ORVANE_BUILD_DIR", "build")).resolve() / "bin"
sys.path.insert(0, str(BUILD_BIN))

import orvane  # noqa: E402  (from the build)
from tool_runs import alpha_picture  # noqa: E402


@pytest.fixture(scope="session")
def card():
    return orvane.sample_card()


@pytest.fixture(scope="session")
def alpha_png(tmp_path_factory):
    path = tmp_path_factory.mktemp("input") / "alpha.png"
    orvane.write_png(path, alpha_picture())
    return path
