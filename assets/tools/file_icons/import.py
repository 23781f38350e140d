#!/usr/bin/env python3
"""Imports the file-icon theme into assets/file-icons/ (index.json, atlas.bin, LICENSE).

Run by hand, not by the build: its output is committed. Source: the npm package
material-icon-theme 5.38.1 (MIT), unpacked with `npm pack material-icon-theme@5.38.1`, and
QtSvg 6 for the rasteriser beside this script:

    g++ -std=c++20 -O2 -fPIC rasterise.cpp -o /tmp/rasterise $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
    QT_QPA_PLATFORM=offscreen python3 import.py /tmp/package /tmp/rasterise
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "file-icons")


def merged(base, light):
    out = dict(base)
    out.update(light or {})
    return out


def lowered(mapping):
    # Keep the first of any keys that collide once lower-cased: the reader refuses duplicates.
    out = {}
    for key, value in mapping.items():
        out.setdefault(key.lower(), value)
    return out


def main():
    package, rasteriser = sys.argv[1], sys.argv[2]
    theme = json.load(open(os.path.join(package, "dist", "material-icons.json"), encoding="utf-8"))
    light = theme.get("light", {})
    definitions = theme["iconDefinitions"]
    names = sorted(definitions, key=lambda n: n.encode("utf-8"))
    lines = "".join(
        f"{n}\t{os.path.normpath(os.path.join(package, 'dist', definitions[n]['iconPath']))}\n" for n in names)
    os.makedirs(OUT, exist_ok=True)
    result = subprocess.run([rasteriser, os.path.join(OUT, "atlas.bin")], input=lines.encode(),
                            capture_output=True, check=True)
    icons = {}
    for row in result.stdout.decode().splitlines():
        name, offset = row.split("\t")
        icons[name] = int(offset)
    index = {
        "size": 16,
        "icons": icons,
        "file": theme["file"],
        "folder": theme["folder"],
        "folderOpen": theme["folderExpanded"],
        "extensions": lowered(merged(theme["fileExtensions"], light.get("fileExtensions"))),
        "names": lowered(merged(theme["fileNames"], light.get("fileNames"))),
        "folders": lowered(merged(theme["folderNames"], light.get("folderNames"))),
        "foldersOpen": lowered(merged(theme["folderNamesExpanded"], light.get("folderNamesExpanded"))),
    }
    with open(os.path.join(OUT, "index.json"), "w", encoding="utf-8") as f:
        json.dump(index, f, ensure_ascii=False, separators=(",", ":"))
        f.write("\n")
    shutil.copy(os.path.join(package, "LICENSE"), os.path.join(OUT, "LICENSE"))


if __name__ == "__main__":
    main()
