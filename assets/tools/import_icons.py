#!/usr/bin/env python3
"""Imports the embedded icons and brand logos once, from the npm packages

    npm install --ignore-scripts bootstrap-icons@1.13.2 @lobehub/icons-static-svg@1.107.0 simple-icons@16.37.0

    python3 assets/tools/import_icons.py NODE_MODULES_DIR

It rewrites assets/icons/, assets/brands/ and the licences in assets/licenses/. CI does not
run it: the SVGs are committed, and the build turns the two folders into tables.

icon_names.txt lists every icon of the program; icon_map.txt names the Bootstrap drawing of
those whose name is not Bootstrap's own; the few that no drawing fits are drawn here.
"""
import pathlib
import re
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
ASSETS = HERE.parent

HEAD16 = '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" fill="currentColor" viewBox="0 0 16 16">'

# Drawn here: no Bootstrap drawing fits.
DRAWN = {
    "sparkle": HEAD16
    + '<path d="M8 0c.3 3.9 1.9 6.4 5.6 7.3.5.1.5.5 0 .6C9.9 8.9 8.3 11.1 8 16c-.3-4.9-1.9-7.1-5.6-8.1-.5-.1-.5-.5 0-.6C6.1 6.4 7.7 3.9 8 0z"/></svg>',
    "circle-dashed": HEAD16
    + '<path d="M6.86.11a8 8 0 0 1 2.28 0l-.14 1A7 7 0 0 0 7 1.1zM11.06.6a8 8 0 0 1 1.98 1.14l-.61.8a7 7 0 0 0-1.73-1zM14.26 2.96a8 8 0 0 1 1.14 1.98l-.93.37a7 7 0 0 0-1-1.73z'
    'M15.89 6.86a8 8 0 0 1 0 2.28l-1-.14a7 7 0 0 0 0-2zM15.4 11.06a8 8 0 0 1-1.14 1.98l-.8-.61a7 7 0 0 0 1-1.73zM13.04 14.26a8 8 0 0 1-1.98 1.14l-.37-.93a7 7 0 0 0 1.73-1z'
    'M9.14 15.89a8 8 0 0 1-2.28 0l.14-1a7 7 0 0 0 2 0zM4.94 15.4a8 8 0 0 1-1.98-1.14l.61-.8a7 7 0 0 0 1.73 1zM1.74 13.04A8 8 0 0 1 .6 11.06l.93-.37a7 7 0 0 0 1 1.73z'
    'M.11 9.14a8 8 0 0 1 0-2.28l1 .14a7 7 0 0 0 0 2zM.6 4.94a8 8 0 0 1 1.14-1.98l.8.61a7 7 0 0 0-1 1.73zM2.96 1.74A8 8 0 0 1 4.94.6l.37.93a7 7 0 0 0-1.73 1z"/></svg>',
    "circle-three-quarters": HEAD16
    + '<path d="M8 0a8 8 0 1 1 0 16A8 8 0 0 1 8 0zm0 1a7 7 0 0 0-7 7h7z"/></svg>',
    # The product logo: a bee's two wings over a striped body, on its own wide view box.
    "brand-nuvrin": '<svg xmlns="http://www.w3.org/2000/svg" width="740" height="521.72" fill="currentColor" viewBox="0 0 740 521.72">'
    '<path d="M370 160c-40 0-72 30-80 70h160c-8-40-40-70-80-70z"/>'
    '<path d="M282 260h176c4 16 4 34 0 50H282c-4-16-4-34 0-50z"/>'
    '<path d="M296 340h148c-10 26-26 48-46 64H342c-20-16-36-38-46-64z"/>'
    '<path d="M350 430h40l-20 91.72z"/>'
    '<path fill-rule="evenodd" d="M270 210C220 90 110 20 30 40-20 120 60 250 250 262c8-20 14-36 20-52zm-30 26C110 222 50 150 60 84c60 0 130 50 180 152z"/>'
    '<path fill-rule="evenodd" d="M470 210C520 90 630 20 710 40c50 80-30 210-220 222-8-20-14-36-20-52zm30 26c130-14 190-86 180-152-60 0-130 50-180 152z"/>'
    '<path d="M352 150c-10-40-40-80-80-110l12-14c44 32 76 76 88 120zM388 150c10-40 40-80 80-110l-12-14c-44 32-76 76-88 120z"/>'
    "</svg>",
}

# Brand files: our path, the lobehub drawing it takes.
BRANDS = [
    ("claude.color.svg", "claudecode-color.svg"),
    ("codex.color.svg", "codex-color.svg"),
    ("cursor.svg", "cursor.svg"),
    ("deepseek.color.svg", "deepseek-color.svg"),
    ("gemini.color.svg", "geminicli-color.svg"),
    ("minimax-cn.color.svg", "minimax-color.svg"),
    ("minimax.color.svg", "minimax-color.svg"),
    ("moonshot-cn.svg", "kimi.svg"),
    ("moonshot.svg", "kimi.svg"),
    ("openai.svg", "openai.svg"),
    ("opencode.svg", "opencode.svg"),
    ("openrouter.color.svg", "openrouter-color.svg"),
    ("qwen-cn.color.svg", "qwen-color.svg"),
    ("qwen.color.svg", "qwen-color.svg"),
    ("zai.svg", "zai.svg"),
    ("zhipu.color.svg", "zhipu-color.svg"),
]


def bootstrap(path: pathlib.Path) -> str:
    text = path.read_text()
    body = text[text.index(">") + 1 : text.rindex("</svg>")]
    body = "".join(line.strip() for line in body.splitlines())
    return HEAD16 + body + "</svg>"


def without_title(svg: str) -> str:
    return re.sub(r"<title>.*?</title>", "", svg)


def body_of(svg: str) -> str:
    return svg[svg.index(">") + 1 : svg.rindex("</svg>")]


def lobehub(path: pathlib.Path, tinted: bool) -> str:
    svg = without_title(path.read_text().strip())
    head = svg[: svg.index(">") + 1]
    fill_rule = ' fill-rule="evenodd"' if 'fill-rule="evenodd"' in head else ""
    fill = ' fill="currentColor"' if tinted else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32"{fill}{fill_rule} viewBox="0 0 24 24">'
            + body_of(svg) + "</svg>")


def simple_icon(path: pathlib.Path) -> str:
    svg = without_title(path.read_text().strip())
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" fill="currentColor" viewBox="0 0 24 24">'
            + body_of(svg) + "</svg>")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    modules = pathlib.Path(sys.argv[1])
    bi = modules / "bootstrap-icons"
    lobe = modules / "@lobehub/icons-static-svg"
    simple = modules / "simple-icons"
    names = [n.strip() for n in (HERE / "icon_names.txt").read_text().split() if n.strip()]
    mapping = dict(line.split() for line in (HERE / "icon_map.txt").read_text().splitlines() if line.strip())

    icons = ASSETS / "icons"
    brands = ASSETS / "brands"
    for d in (icons, brands):
        shutil.rmtree(d, ignore_errors=True)
        d.mkdir()

    for name in names:
        if name in DRAWN:
            svg = DRAWN[name]
        elif name == "brand-claude":
            # The Claude mark on the 16-unit grid of the other icons.
            mark = without_title((lobe / "icons/claude.svg").read_text().strip())
            svg = HEAD16 + '<g fill-rule="evenodd" transform="scale(0.6666667)">' + body_of(mark) + "</g></svg>"
        elif name == "brand-google":
            svg = simple_icon(simple / "icons/google.svg")
        elif name == "brand-x":
            svg = simple_icon(simple / "icons/x.svg")
        else:
            svg = bootstrap(bi / "icons" / f"{mapping.get(name, name)}.svg")
        (icons / f"{name}.svg").write_text(svg + "\n")

    for ours, theirs in BRANDS:
        (brands / ours).write_text(lobehub(lobe / "icons" / theirs, tinted=not ours.endswith(".color.svg")) + "\n")

    licenses = ASSETS / "licenses"
    licenses.mkdir(exist_ok=True)
    shutil.copy(bi / "LICENSE", licenses / "bootstrap-icons.txt")
    shutil.copy(simple / "LICENSE.md", licenses / "simple-icons.md")
    (licenses / "lobehub-icons.txt").write_text(
        "@lobehub/icons-static-svg 1.107.0, MIT License\n\nCopyright (c) LobeHub <i@lobehub.com>\n\n" + MIT)
    print(f"{len(names)} icons, {len(BRANDS)} brands")
    return 0


MIT = """Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
"""

if __name__ == "__main__":
    sys.exit(main())
