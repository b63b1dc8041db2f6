# The type stub describes the package as it is: every public name, and
# every function's parameters with their kinds and defaults.
import ast
import inspect
import pathlib

import orvane

STUB = pathlib.Path(orvane.__file__).with_name("__init__.pyi")


def stub_definitions():
    """The stub's functions and classes, by dotted name."""
    definitions = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            definitions[node.name] = node
        if isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    definitions[node.name + "." + member.name] = member
    return definitions


def stub_parameters(function, method):
    """(name, kind, default) of each parameter; self left out."""
    arguments = function.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    kinds = [inspect.Parameter.POSITIONAL_ONLY] * len(arguments.posonlyargs) + \
        [inspect.Parameter.POSITIONAL_OR_KEYWORD] * len(arguments.args)
    result = [(a.arg, kind, inspect.Parameter.empty if d is None else ast.literal_eval(d))
              for a, kind, d in zip(positional, kinds, defaults)]
    result += [(a.arg, inspect.Parameter.KEYWORD_ONLY, inspect.Parameter.empty if d is None else ast.literal_eval(d))
               for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)]
    return result[1:] if method else result


def runtime_parameters(function):
    return [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]


def test_every_public_name_is_in_the_stub():
    definitions = stub_definitions()
    assert set(orvane.__all__) <= set(definitions)
    assert "__version__" in STUB.read_text()
    assert {name for name in definitions if "." not in name} - set(orvane.__all__) == {"ParamInfo"}


def test_every_signature_is_the_runtimes():
    definitions = stub_definitions()
    functions = ["render", "params", "read_png", "write_png", "sample_card", "plugin_path",
                 "Session.__init__", "Session.render", "Session.close"]
    for name in functions:
        runtime = orvane
        for part in name.split("."):
            runtime = getattr(runtime, part)
        assert stub_parameters(definitions[name], "." in name) == runtime_parameters(runtime), name
