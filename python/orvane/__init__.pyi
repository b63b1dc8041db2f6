# Type stub of the package orvane: every signature, for editors and type
# checkers. help(orvane) has the full descriptions.
from os import PathLike
from types import TracebackType
from typing import Literal, TypedDict

import numpy
import numpy.typing

__version__: str

# (H, W, 4) uint8, or (H, W, 3) with channels "RGB" or "BGR".
Picture = numpy.typing.NDArray[numpy.uint8]
# Where the layer's pixel (0, 0) lies in the picture: (x, y).
Origin = tuple[int, int]
Channels = Literal["RGBA", "BGRA", "RGB", "BGR"]
Quality = Literal["high", "draft"]
Path = str | bytes | PathLike[str] | PathLike[bytes]

class RenderError(RuntimeError):
    code: int
    message: str

class PluginError(RuntimeError): ...

class ParamInfo(TypedDict, total=False):
    index: int
    name: str
    keyword: str | None
    type: Literal["angle", "slider", "checkbox"]
    default: float | bool
    accepted: tuple[float, float]
    slider: tuple[float, float]
    precision: int
    display_flags: int
    text: str

def render(
    image: Picture,
    *,
    swivel: float = 0.0,
    tilt: float = 0.0,
    distance: float = 0.0,
    specular: bool = False,
    preview: bool = False,
    quality: Quality = "high",
    canvas: tuple[int, int, int, int] | None = None,
    frame: tuple[int, int] | None = None,
    at: tuple[int, int] | None = None,
    background: str | None = None,
    channels: Channels = "RGBA",
    threads: int | None = None,
) -> tuple[Picture, Origin]: ...

class Session:
    def __init__(self) -> None: ...
    def render(
        self,
        image: Picture,
        *,
        swivel: float = 0.0,
        tilt: float = 0.0,
        distance: float = 0.0,
        specular: bool = False,
        preview: bool = False,
        quality: Quality = "high",
        canvas: tuple[int, int, int, int] | None = None,
        frame: tuple[int, int] | None = None,
        at: tuple[int, int] | None = None,
        background: str | None = None,
        channels: Channels = "RGBA",
        threads: int | None = None,
    ) -> tuple[Picture, Origin]: ...
    def close(self) -> None: ...
    def __enter__(self) -> Session: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc_value: BaseException | None,
        traceback: TracebackType | None,
    ) -> None: ...

def params() -> list[ParamInfo]: ...
def read_png(path: Path, *, channels: Literal["RGBA", "BGRA"] = "RGBA") -> Picture: ...
def write_png(
    path: Path,
    picture: Picture,
    origin: Origin | None = None,
    *,
    channels: Channels = "RGBA",
) -> None: ...
def sample_card() -> Picture: ...
def plugin_path() -> str: ...
