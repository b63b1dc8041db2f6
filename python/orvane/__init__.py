# The package orvane: the extension module _orvane beside this file does the
# work; the effect library it loads is in this folder too (liborvane.so).
import sys as _sys

try:
    import numpy as _numpy  # noqa: F401  (every picture is a NumPy array)
except ImportError as _error:
    raise ImportError(
        "orvane needs NumPy, which this Python (%s) cannot import: install it "
        "(python -m pip install numpy), or use Debian's /usr/bin/python3 with "
        "python3-numpy, or a virtual environment made from it with "
        "`python3 -m venv --system-site-packages`" % _sys.executable
    ) from _error

from orvane._orvane import (  # noqa: E402
    PluginError,
    RenderError,
    Session,
    __doc__,
    __version__,
    params,
    plugin_path,
    read_png,
    render,
    sample_card,
    write_png,
)

__all__ = [
    "PluginError",
    "RenderError",
    "Session",
    "params",
    "plugin_path",
    "read_png",
    "render",
    "sample_card",
    "write_png",
]
