#!/usr/bin/env python3
"""Lays out the fixture trees below in headless Chromium and writes every box to
ui/tests/layout_fixtures.json, the truth the layout tests compare our engine with.

Run by hand after changing the fixtures (needs Debian's `chromium`):
    python3 ui/tools/layout_fixtures/generate.py
"""
import html
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE.parent.parent / "tests" / "layout_fixtures.json"


def n(children=None, **style):
    return {"style": style, "children": children or []}


def box(w, h, **style):
    return n(w=w, h=h, **style)


JUSTIFY = ["flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly", "start", "end"]
ALIGN = ["flex-start", "flex-end", "center", "stretch", "start", "end"]
CONTENT = ["flex-start", "flex-end", "center", "stretch", "space-between", "space-around", "space-evenly"]


def fixtures():
    f = {}
    f["row_fixed"] = n([box(50, 20), box(30, 40), box(20, 10)], w=300, h=100)
    f["column_fixed"] = n([box(50, 20), box(30, 40)], w=200, h=200, dir="column")
    f["grow_ratios"] = n([box(20, 20, grow=1), box(20, 20, grow=2), box(40, 20, grow=1)], w=400, h=50)
    f["grow_basis_zero"] = n([n(basis=0, grow=1, h=10), n(basis=0, grow=3, h=10)], w=256, h=40)
    f["grow_fraction_sum"] = n([box(40, 20, grow=0.25), box(40, 20, grow=0.25)], w=240, h=40)
    f["shrink_weighted"] = n([n(basis=200, shrink=1, h=10), n(basis=100, shrink=2, h=10), n(basis=100, shrink=0, h=10)], w=320, h=40)
    f["shrink_fraction_sum"] = n([n(basis=200, shrink=0.25, h=10), n(basis=200, shrink=0.25, h=10)], w=300, h=40)
    f["basis_over_width"] = n([n(basis=100, w=50, h=10), n(w=60, h=10), n(basis="25%", h=10)], w=400, h=40)
    f["basis_percent_grow"] = n([n(basis="50%", grow=1, h=10), n(basis="25%", grow=1, h=10)], w=320, h=40)
    f["max_clamps_grow"] = n([box(10, 10, grow=1, max_w=60), box(10, 10, grow=1), box(10, 10, grow=2)], w=380, h=40)
    f["min_clamps_shrink"] = n([n(basis=200, min_w=180, h=10), n(basis=200, h=10), n(basis=200, h=10)], w=400, h=40)
    f["min_max_conflict"] = n([n(w=100, h=10, min_w=150, max_w=120), n(h=10, grow=1)], w=400, h=40)
    f["min_auto_content"] = n([n([box(120, 10)], basis=0, grow=1), n(basis=0, grow=1, h=10)], w=200, h=40)
    f["min_auto_overflow_hidden"] = n([n([box(120, 10)], basis=0, grow=1, overflow="hidden"), n(basis=0, grow=1, h=10)], w=200, h=40)
    f["min_auto_capped_by_width"] = n([n([box(120, 10)], w=80), n(w=200, h=10)], w=200, h=40)
    f["flex1_padding"] = n([n(basis=0, grow=1, shrink=1, p=[0, 20, 0, 20], h=10), n(basis=0, grow=1, h=10)], w=200, h=40)
    f["percent_sizes"] = n([n(w="50%", h="25%"), n(w="25%", h="100%"), n(w=20, h=20, p="10%")], w=400, h=200)
    f["percent_margins"] = n([n(w=50, h=50, m=["10%", 0, 0, "5%"])], w=400, h=200)
    f["gaps_row"] = n([box(50, 20), box(50, 20), box(50, 20)], w=300, h=60, gap=12)
    f["gaps_column"] = n([box(50, 20), box(50, 20)], w=300, h=200, gap=[4, 16], dir="column")
    f["gap_with_grow"] = n([box(10, 10, grow=1), box(10, 10, grow=1), box(10, 10, grow=1)], w=320, h=40, gap=10)
    f["wrap_basic"] = n([box(80, 20), box(80, 30), box(80, 20), box(80, 10)], w=200, h=200, wrap="wrap")
    f["wrap_gaps"] = n([box(60, 20), box(60, 20), box(60, 20), box(60, 20)], w=200, h=200, wrap="wrap", gap=[10, 8])
    f["wrap_reverse"] = n([box(80, 20), box(80, 30), box(80, 20)], w=200, h=200, wrap="wrap-reverse")
    f["wrap_grow"] = n([box(80, 20, grow=1), box(80, 30, grow=1), box(80, 20, grow=1)], w=200, h=100, wrap="wrap")
    f["wrap_column"] = n([box(40, 60), box(50, 60), box(30, 60)], w=200, h=150, wrap="wrap", dir="column")
    f["wrap_auto_height"] = n([n([box(90, 20), box(90, 25), box(90, 20)], wrap="wrap", w=200, gap=[0, 5])], w=300, h=300, dir="column", align_items="flex-start")
    for j in JUSTIFY:
        f["justify_" + j] = n([box(40, 20), box(60, 20), box(20, 20)], w=300, h=40, justify=j)
        f["justify_reverse_" + j] = n([box(40, 20), box(60, 20)], w=280, h=40, justify=j, dir="row-reverse")
    f["justify_overflow_center"] = n([box(200, 20, shrink=0), box(200, 20, shrink=0)], w=300, h=40, justify="center")
    f["justify_overflow_between"] = n([box(200, 20, shrink=0), box(200, 20, shrink=0)], w=300, h=40, justify="space-between")
    f["justify_overflow_around"] = n([box(200, 20, shrink=0), box(200, 20, shrink=0)], w=300, h=40, justify="space-around")
    f["content_overflow_around"] = n([box(120, 80), box(120, 80), box(120, 80)], w=300, h=100, wrap="wrap", align_content="space-around")
    f["content_overflow_evenly"] = n([box(120, 80), box(120, 80), box(120, 80)], w=300, h=100, wrap="wrap", align_content="space-evenly")
    f["content_overflow_between"] = n([box(120, 80), box(120, 80), box(120, 80)], w=300, h=100, wrap="wrap", align_content="space-between")
    f["justify_overflow_evenly"] = n([box(200, 20, shrink=0), box(200, 20, shrink=0)], w=300, h=40, justify="space-evenly")
    f["justify_single_between"] = n([box(40, 20)], w=300, h=40, justify="space-between")
    for a in ALIGN:
        f["align_items_" + a] = n([n(w=40, h=20), n(w=40), n(w=40, h=60, m=[5, 0, 10, 0])], w=300, h=100, align_items=a)
        f["align_self_" + a] = n([n(w=40, h=20, align_self=a), n(w=40, h=30)], w=300, h=100, align_items="flex-end")
        f["align_wrap_reverse_" + a] = n([n(w=120, h=20), n(w=120, h=40), n(w=120)], w=300, h=100, align_items=a, wrap="wrap-reverse")
    f["align_column_stretch_max"] = n([n(h=20, max_w=100), n(h=20, min_w=250), n(h=20, w="50%")], w=200, h=100, dir="column")
    for c in CONTENT:
        f["content_" + c] = n([box(120, 20), box(120, 30), box(120, 20)], w=300, h=200, wrap="wrap", align_content=c)
    f["content_overflow_center"] = n([box(120, 80), box(120, 80), box(120, 80)], w=300, h=100, wrap="wrap", align_content="center")
    f["content_single_line_wrap"] = n([box(40, 20), box(40, 30)], w=300, h=200, wrap="wrap", align_content="center")
    f["reverse_row_margins"] = n([box(40, 20, m=[0, 5, 0, 10]), box(40, 20, m=[0, 15, 0, 0])], w=300, h=40, dir="row-reverse")
    f["reverse_column"] = n([box(40, 20, m=[3, 0, 7, 0]), box(40, 30)], w=100, h=200, dir="column-reverse", align_items="flex-end")
    f["column_grow_shrink"] = n([n(h=100, grow=1), n(h=100, shrink=3), n(basis=50, h=20)], w=100, h=180, dir="column")
    f["negative_margins"] = n([box(50, 20, m=[-5, 0, 0, -10]), box(50, 20, m=[0, -20, 0, 0]), box(50, 20)], w=300, h=60)
    f["negative_margin_stretch"] = n([n(w=50, m=[-10, 0, -10, 0]), n(w=50)], w=200, h=60)
    f["auto_margins"] = n([box(40, 20, m=[0, "auto", 0, 0]), box(40, 20), box(40, 20, m=["auto", 0, "auto", "auto"])], w=300, h=80)
    f["auto_margins_column"] = n([box(40, 20, m=[0, "auto", 0, "auto"]), box(40, 20, m=["auto", 0, 0, 0])], w=200, h=120, dir="column")
    f["auto_margin_overflow"] = n([box(400, 20, shrink=0, m=[0, "auto", 0, "auto"])], w=300, h=40)
    f["padding_border"] = n([box(50, 20), n(grow=1, p=[2, 4, 6, 8], border=[1, 2, 3, 4])], w=300, h=60, p=[10, 20, 30, 40], border=[2, 2, 2, 2])
    f["border_box_min"] = n([n(w=10, h=10, p=[0, 20, 0, 20]), n(w=0, h=10, border=[0, 5, 0, 5])], w=300, h=40)
    f["absolute_insets"] = n([n(pos="absolute", top=10, right=20, bottom=30, left=40)], w=300, h=200, p=15, border=5)
    f["absolute_fixed_corner"] = n([box(50, 40, pos="absolute", right=10, bottom=5), box(30, 30, pos="absolute", left=0, top=0)], w=300, h=200, p=20)
    f["absolute_percent"] = n([n(pos="absolute", left="10%", top="25%", w="50%", h="50%")], w=400, h=200, border=10)
    f["absolute_margins"] = n([n(pos="absolute", left=10, top=10, right=10, bottom=10, m=[5, 6, 7, 8])], w=200, h=100)
    f["absolute_static_center"] = n([box(40, 20, pos="absolute"), box(50, 50)], w=300, h=200, justify="center", align_items="center")
    f["absolute_static_end"] = n([box(40, 20, pos="absolute", align_self="flex-end")], w=300, h=200, justify="flex-end", p=10)
    f["absolute_static_reverse"] = n([box(40, 20, pos="absolute")], w=300, h=200, dir="row-reverse")
    f["absolute_static_column"] = n([box(40, 20, pos="absolute")], w=300, h=200, dir="column", justify="center", align_items="flex-end")
    f["absolute_shrink_to_fit"] = n([n([box(70, 30), box(50, 20)], pos="absolute", left=10, top=10)], w=300, h=200)
    f["absolute_shrink_limited"] = n([n([box(70, 30), box(50, 20)], pos="absolute", left=200, top=10, wrap="wrap")], w=300, h=200)
    f["absolute_one_side_stretch"] = n([n([box(20, 30)], pos="absolute", left=10, right=10)], w=300, h=200)
    f["absolute_inside_abs"] = n([n([n(pos="absolute", inset=5)], pos="absolute", left=10, top=10, w=100, h=60)], w=300, h=200)
    f["relative_offsets"] = n([box(40, 20, top=5, left=10), box(40, 20, bottom=5, right=10), box(40, 20)], w=300, h=60)
    f["display_none"] = n([box(40, 20), box(40, 20, display="none"), box(40, 20)], w=300, h=60, gap=10)
    f["nested_grow"] = n([
        n([box(30, 10), n([box(20, 20, grow=1), box(20, 20)], grow=1, dir="column", gap=4)], grow=1, p=6, gap=6),
        n([box(10, 10)], w=80, dir="column", justify="flex-end"),
    ], w=400, h=200, gap=10)
    f["nested_percent"] = n([n([n(w="50%", h="50%")], w="50%", h="100%"), n([n(h="25%", w=10)], grow=1, dir="column")], w=400, h=200)
    f["nested_stretch_percent"] = n([n([n(h="50%", w=20)], w=100)], w=300, h=200)
    f["nested_auto_sizes"] = n([
        n([box(40, 10), box(60, 30)], p=5, gap=5),
        n([box(40, 10), box(60, 30)], dir="column", p=5, gap=5, align_items="flex-start"),
    ], w=400, h=300, dir="column", align_items="flex-start", gap=8)
    f["nested_shrink_content"] = n([
        n([box(100, 10), box(100, 10)]),
        n([box(150, 10)], shrink=2),
    ], w=300, h=50)
    f["container_min_max_height"] = n([
        n([box(20, 10)], min_h=50),
        n([box(20, 200)], max_h=80),
        n([box(20, 10)], h=20, min_h=40),
    ], w=300, h=400, dir="column", align_items="flex-start")
    f["column_auto_height_grow"] = n([n([box(20, 30, grow=1), box(20, 40)], dir="column", min_h=120)], w=300, h=400, align_items="flex-start")
    f["row_in_column_wraps"] = n([n([box(120, 20), box(120, 20), box(120, 20)], wrap="wrap", gap=4)], w=260, h=400, dir="column")
    f["deep_mixed"] = n([
        n([
            n([box(15, 15), box(15, 15, grow=1)], dir="column", w=40, justify="space-between"),
            n([box(10, 50, m=[0, -5, 0, 0]), box(30, 20, align_self="center")], grow=1, justify="space-around", p=4),
        ], h=120, gap=6, p=[4, 8, 4, 8]),
        n([n(pos="absolute", right=0, top=0, w=24, h=24), box(64, 16, m=[0, "auto", 0, "auto"])], grow=1, dir="column", justify="center"),
    ], w=360, h=300, dir="column", gap=10, p=10)
    # Column containers: content-based minimums, clamping and percentages.
    f["column_min_content_no_shrink"] = n([n([box(30, 80)], basis=20), n([box(30, 80)]), box(30, 60)], w=100, h=150, dir="column")
    f["column_min_content_hidden"] = n([n([box(30, 80)], overflow="hidden"), n([box(30, 80)]), box(30, 60)], w=100, h=150, dir="column")
    f["column_max_h_grow"] = n([n(grow=1, max_h=40), n(grow=1), n(grow=2, min_h=90)], w=100, h=200, dir="column")
    f["column_percent_basis"] = n([n(basis="25%"), n(basis="50%", grow=1)], w=100, h=200, dir="column")
    f["column_wrap_reverse_content"] = n([box(40, 60), box(50, 60), box(30, 60)], w=200, h=150, dir="column", wrap="wrap-reverse", align_content="center")
    f["column_reverse_justify_end"] = n([box(40, 20), box(40, 30)], w=100, h=200, dir="column-reverse", justify="flex-end")
    f["row_reverse_wrap"] = n([box(80, 20), box(80, 30), box(80, 20)], w=200, h=100, dir="row-reverse", wrap="wrap")
    f["row_reverse_auto_margin"] = n([box(40, 20, m=[0, 0, 0, "auto"]), box(40, 20)], w=200, h=40, dir="row-reverse")
    f["stretch_min_max_cross"] = n([n(w=30, min_h=10, max_h=40), n(w=30, min_h=90), n(w=30, h="50%")], w=200, h=70)
    f["stretch_wrap_lines"] = n([n(w=120, min_h=10), n(w=120, h=50), n(w=120)], w=250, h=200, wrap="wrap")
    f["shrink_to_zero_padding"] = n([n(basis=300, p=[0, 30, 0, 30], h=10, overflow="hidden"), n(basis=300, h=10, overflow="hidden")], w=200, h=40)
    f["grow_with_max_refreeze"] = n([n(basis=10, grow=1, max_w=30, h=10), n(basis=10, grow=1, max_w=50, h=10), n(basis=10, grow=1, h=10)], w=300, h=40)
    f["shrink_with_min_refreeze"] = n([n(basis=150, min_w=140, h=10), n(basis=150, min_w=60, h=10), n(basis=150, h=10)], w=300, h=40)
    f["auto_width_nested_row"] = n([n([box(30, 10), n([box(20, 20), box(25, 15)], p=3, gap=2)], gap=5)], w=400, h=100, align_items="flex-start", dir="column")
    f["max_w_container_wrap"] = n([n([box(60, 10), box(60, 10), box(60, 10), box(60, 10)], wrap="wrap", max_w=150)], w=400, h=200, dir="column", align_items="flex-start")
    f["min_w_percent_child"] = n([n(w="10%", min_w="30%", h=10), n(w=50, max_w="5%", h=10)], w=400, h=40)
    f["gap_larger_than_space"] = n([box(60, 10), box(60, 10)], w=100, h=40, gap=50)
    f["absolute_percent_insets_size"] = n([n(pos="absolute", top="10%", bottom="10%", left="25%", right="25%")], w=400, h=200, p=20)
    f["absolute_right_only_shrink"] = n([n([box(40, 10), box(40, 10)], pos="absolute", right=10, top=5, wrap="wrap")], w=300, h=100)
    f["absolute_max_w"] = n([n(pos="absolute", left=0, right=0, max_w=100, h=20)], w=300, h=100)
    f["absolute_center_column_reverse"] = n([box(40, 20, pos="absolute")], w=300, h=200, dir="column-reverse", justify="center", align_items="center")
    f["absolute_wrap_reverse_static"] = n([box(40, 20, pos="absolute")], w=300, h=200, wrap="wrap-reverse")
    f["negative_margin_grow"] = n([n(grow=1, m=[0, -30, 0, 0], h=10), n(grow=1, h=10)], w=200, h=40)
    f["negative_margin_column"] = n([box(40, 40, m=[-10, 0, -10, 0]), box(40, 40)], w=100, h=100, dir="column", justify="center")
    f["nested_percent_padding"] = n([n([n(w="50%", h=20)], w="50%", p="5%")], w=400, h=200)
    f["deep_columns"] = n([n([n([n([box(10, 10), box(20, 10, grow=1)], grow=1, dir="column")], grow=1, p=4)], grow=1, dir="column", p=4)], w=200, h=200, dir="column")
    f["fit_content_row_of_wraps"] = n([n([n([box(100, 10), box(100, 10)], wrap="wrap"), n([box(100, 10), box(100, 10)], wrap="wrap")])], w=300, h=200, dir="column", align_items="flex-start")
    f["fit_content_abs_wraps"] = n([n([box(100, 10), box(100, 10), box(100, 10)], pos="absolute", left=50, top=0, wrap="wrap", gap=[5, 5])], w=300, h=200)
    return f


def css_len(v):
    if v == "auto":
        return "auto"
    if isinstance(v, str):
        return v
    return f"{v}px"


def css_edges(v):
    if not isinstance(v, list):
        v = [v] * 4
    return " ".join(css_len(x) for x in v)


def css(style):
    out = ["display:flex", "box-sizing:border-box", "position:relative", "border:0 solid black"]
    for k, v in style.items():
        if k == "display":
            out.append(f"display:{v}")
        elif k == "dir":
            out.append(f"flex-direction:{v}")
        elif k == "wrap":
            out.append(f"flex-wrap:{v}")
        elif k == "grow":
            out.append(f"flex-grow:{v}")
        elif k == "shrink":
            out.append(f"flex-shrink:{v}")
        elif k == "basis":
            out.append(f"flex-basis:{css_len(v)}")
        elif k == "align_items":
            out.append(f"align-items:{v}")
        elif k == "align_self":
            out.append(f"align-self:{v}")
        elif k == "align_content":
            out.append(f"align-content:{v}")
        elif k == "justify":
            out.append(f"justify-content:{v}")
        elif k == "gap":
            col, row = (v, v) if not isinstance(v, list) else v
            out.append(f"column-gap:{col}px;row-gap:{row}px")
        elif k in ("w", "h", "min_w", "min_h", "max_w", "max_h"):
            prop = {"w": "width", "h": "height", "min_w": "min-width", "min_h": "min-height", "max_w": "max-width", "max_h": "max-height"}[k]
            out.append(f"{prop}:{css_len(v)}")
        elif k == "p":
            out.append(f"padding:{css_edges(v)}")
        elif k == "m":
            out.append(f"margin:{css_edges(v)}")
        elif k == "border":
            out.append(f"border-width:{css_edges(v)}")
        elif k == "pos":
            out.append(f"position:{v}")
        elif k in ("top", "right", "bottom", "left"):
            out.append(f"{k}:{css_len(v)}")
        elif k == "inset":
            out.append(f"inset:{css_len(v)}")
        elif k == "overflow":
            out.append(f"overflow:{v}")
        else:
            raise SystemExit(f"unknown style key {k}")
    return ";".join(out)


def to_html(node):
    kids = "".join(to_html(c) for c in node["children"])
    return f'<div class="n" style="{html.escape(css(node["style"]))}">{kids}</div>'


SCRIPT = """
<script>
const out = {};
for (const wrap of document.querySelectorAll('.fixture')) {
  const root = wrap.firstElementChild;
  const origin = root.getBoundingClientRect();
  const boxes = [];
  const walk = (el) => {
    const r = el.getBoundingClientRect();
    // A box that is not displayed has no place to compare.
    boxes.push(el.getClientRects().length ? [r.left - origin.left, r.top - origin.top, r.width, r.height] : null);
    for (const c of el.children) walk(c);
  };
  walk(root);
  out[wrap.dataset.name] = boxes;
}
const pre = document.createElement('pre');
pre.id = 'boxes';
pre.textContent = JSON.stringify(out);
document.body.appendChild(pre);
</script>
"""


def main():
    fx = fixtures()
    body = "".join(
        f'<div class="fixture" data-name="{name}" style="display:block;position:relative;width:1000px;height:1000px">{to_html(tree)}</div>'
        for name, tree in fx.items())
    page = f"<!doctype html><html><head><meta charset=utf-8></head><body style='margin:0'>{body}{SCRIPT}</body></html>"
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "fixtures.html"
        path.write_text(page)
        args = ["chromium", "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={tmp}/profile",
                "--window-size=1200,1200", "--dump-dom", path.as_uri()]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        dom = subprocess.run(args, capture_output=True, text=True, check=True, timeout=120).stdout
    m = re.search(r'<pre id="boxes">(.*?)</pre>', dom, re.S)
    if not m:
        sys.exit("no boxes in Chromium's output")
    boxes = json.loads(html.unescape(m.group(1)))

    def attach(node, it):
        node = {"style": node["style"], "box": next(it), "children": [attach(c, it) for c in node["children"]]}
        return node

    result = {name: attach(tree, iter(boxes[name])) for name, tree in fx.items()}
    OUT.write_text(json.dumps(result, indent=1) + "\n")
    print(f"wrote {len(result)} fixtures to {OUT}")


if __name__ == "__main__":
    main()
