# The package under test is the one the running interpreter imports:
# scripts/test-python installs it with pip into a virtual environment and
# runs pytest there; from a build tree, PYTHONPATH=<build>/python. The tool
# it is compared with is the one of the build ORVANE_BUILD_DIR names
# (default: build, in the repository).
import pytest

import orvane
from tool_runs import alpha_picture


@pytest.fixture(scope="session")
def card():
    return orvane.sample_card()


@pytest.fixture(scope="session")
def alpha_png(tmp_path_factory):
    path = tmp_path_factory.mktemp("input") / "alpha.png"
    orvane.write_png(path, alpha_picture())
    return path
