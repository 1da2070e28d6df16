#!/usr/bin/env python3
"""Writes the licence notices of what the Windows folder's DLLs contain, taken from the Debian
source packages they were built from, into a notices folder:

  LGPL-3.0.txt, GPL-3.0.txt     Qt's own licence texts (LICENSES/ of qt6-base)
  LGPL-2.1.txt                  MariaDB Connector/C's (libmariadb/COPYING.LIB of mariadb)
  Qt/copyright                  qt6-base's debian/copyright
  Qt/第三方/PART/               for each third-party part built into Qt Core, Gui and Widgets:
                                its qt_attribution.json and the licence files that it names
  MariaDB-Connector-C/          COPYING.LIB, and mariadb's debian/copyright
  MinGW/                        the copyright files of the packages the runtime DLLs come from

  windows-notices.py QT_DSC MARIADB_DSC OUT
"""
import json
import pathlib
import shutil
import subprocess
import sys
import tarfile

# The parts of Qt that the DLLs contain: what Qt Core, Gui and Widgets build in on Windows with
# the toolchain's features (no network, D-Bus, OpenGL, JPEG or Vulkan).
QT_ATTRIBUTED_DIRS = [
    "src/3rdparty/blake2", "src/3rdparty/double-conversion", "src/3rdparty/easing",
    "src/3rdparty/freetype", "src/3rdparty/harfbuzz-ng", "src/3rdparty/icc",
    "src/3rdparty/libpng", "src/3rdparty/md4", "src/3rdparty/md4c", "src/3rdparty/md5",
    "src/3rdparty/pcre2", "src/3rdparty/pixman", "src/3rdparty/rfc6234", "src/3rdparty/sha1",
    "src/3rdparty/sha3", "src/3rdparty/tinycbor", "src/3rdparty/zlib",
    "src/corelib/text", "src/corelib/tools", "src/gui/painting", "src/gui/text",
]

# Licence texts that a part's licence file refers to rather than holds.
QT_REFERRED_LICENCES = {"src/3rdparty/freetype/docs/FTL.TXT": "freetype"}

# The runtime DLLs' packages, whose copyright file is their source package's debian/copyright.
MINGW_PACKAGES = ["gcc-mingw-w64-x86-64-posix-runtime", "mingw-w64-x86-64-dev"]


def source_files(dsc):
    """The orig and debian tarballs that a .dsc names, next to it."""
    names = []
    in_files = False
    for line in dsc.read_text(encoding="utf-8").splitlines():
        if line.startswith("Files:"):
            in_files = True
        elif in_files and line.startswith(" "):
            names.append(line.split()[2])
        else:
            in_files = False
    orig = next(dsc.parent / n for n in names if ".orig.tar." in n and not n.endswith(".asc"))
    debian = next(dsc.parent / n for n in names if ".debian.tar." in n)
    return orig, debian


def members(tarball, wanted):
    """The contents of the members whose path, below the top folder, passes wanted()."""
    found = {}
    with tarfile.open(tarball) as tar:
        for member in tar:
            if not member.isfile():
                continue
            inner = member.name.split("/", 1)[1] if "/" in member.name else member.name
            if wanted(inner):
                found[inner] = tar.extractfile(member).read()
    return found


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def licence_files(entry):
    files = entry.get("LicenseFiles") or entry.get("LicenseFile") or []
    return [files] if isinstance(files, str) else files


def qt_notices(dsc, out):
    orig, debian = source_files(dsc)
    write(out / "Qt" / "copyright",
          members(debian, lambda p: p == "copyright")["copyright"])
    jsons = members(orig, lambda p: any(p == d + "/qt_attribution.json"
                                        for d in QT_ATTRIBUTED_DIRS))
    named = {}  # licence file -> the folders of the parts that name it
    for path, text in jsons.items():
        folder = pathlib.PurePosixPath(path).parent
        part = str(folder).removeprefix("src/3rdparty/").removeprefix("src/").replace("/", "-")
        # Qt's attribution files may hold line breaks inside their strings.
        entries = json.loads(text.decode("utf-8"), strict=False)
        for entry in entries if isinstance(entries, list) else [entries]:
            for name in licence_files(entry):
                source = pathlib.PurePosixPath(str(folder / name))
                steps = []
                for step in source.parts:  # ../ in a licence file's path
                    if step == "..":
                        steps.pop()
                    else:
                        steps.append(step)
                named.setdefault("/".join(steps), set()).add(part)
        write(out / "Qt" / "第三方" / part / "qt_attribution.json", text)
    for path, part in QT_REFERRED_LICENCES.items():
        named.setdefault(path, set()).add(part)
    licences = members(orig, lambda p: p in named
                       or p in ("LICENSES/LGPL-3.0-only.txt", "LICENSES/GPL-3.0-only.txt"))
    missing = sorted(set(named) - set(licences))
    if missing:
        sys.exit("windows-notices: Qt's source has no " + ", ".join(missing))
    for path, parts in named.items():
        for part in parts:
            write(out / "Qt" / "第三方" / part / pathlib.PurePosixPath(path).name, licences[path])
    write(out / "LGPL-3.0.txt", licences["LICENSES/LGPL-3.0-only.txt"])
    write(out / "GPL-3.0.txt", licences["LICENSES/GPL-3.0-only.txt"])


def mariadb_notices(dsc, out):
    orig, debian = source_files(dsc)
    copying = members(orig, lambda p: p == "libmariadb/COPYING.LIB")["libmariadb/COPYING.LIB"]
    write(out / "LGPL-2.1.txt", copying)
    write(out / "MariaDB-Connector-C" / "COPYING.LIB", copying)
    write(out / "MariaDB-Connector-C" / "copyright",
          members(debian, lambda p: p == "copyright")["copyright"])


def mingw_notices(out):
    for package in MINGW_PACKAGES:
        copyright_file = pathlib.Path("/usr/share/doc") / package / "copyright"
        if not copyright_file.is_file():
            sys.exit(f"windows-notices: no {copyright_file} (is {package} installed?)")
        source = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}", package],
                                check=True, capture_output=True, text=True).stdout
        write(out / "MinGW" / f"{source}-copyright", copyright_file.read_bytes())


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    qt_dsc, mariadb_dsc, out = (pathlib.Path(a) for a in sys.argv[1:])
    shutil.rmtree(out, ignore_errors=True)
    qt_notices(qt_dsc, out)
    mariadb_notices(mariadb_dsc, out)
    mingw_notices(out)


if __name__ == "__main__":
    main()
