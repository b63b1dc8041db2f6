"""Prints the folder, relative to the prefix given, that this interpreter
searches for packages installed under that prefix: `cmake --install` puts
the package orvane there. That is the first site-packages or dist-packages
folder on the interpreter's own path (sys.path, without PYTHONPATH or the
user's folder) that lies in the prefix's lib/ (Debian's python3:
lib/python3/dist-packages under /usr, lib/python3.X/dist-packages under
/usr/local; a virtual environment's own lib/python3.X/site-packages). When
none does, the interpreter's standard folder under that prefix, and a
warning that it must be put on PYTHONPATH."""
import os
import sys
import sysconfig


def installed_folder(prefix):
    for folder in sys.path:
        if not folder.endswith(("site-packages", "dist-packages")):
            continue
        relative = os.path.relpath(os.path.abspath(folder), prefix)
        if relative.split(os.sep)[0] == "lib":
            return relative, True
    standard = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(standard, prefix), False


def main():
    prefix = os.path.abspath(sys.argv[1])
    folder, searched = installed_folder(prefix)
    if not searched:
        print(
            "%s does not search %s for packages: the package orvane goes to %s; "
            "put that folder on PYTHONPATH" % (sys.executable, prefix, os.path.join(prefix, folder)),
            file=sys.stderr,
        )
    print(folder)


if __name__ == "__main__":
    main()
