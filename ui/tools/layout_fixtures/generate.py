#!/usr/bin/env python3
"""Lays out the fixture trees below in headless Chromium and writes every box to
ui/tests/layout_fixtures.json, the truth the layout tests compare our engine with; a few
hundred seeded random trees go to ui/tests/layout_random.json the same way.

The trees stay inside the engine's model: every box is `display: flex` (or none) and
`position: relative` unless absolute, so each one is the containing block of its absolutely
positioned children. A few leaves hold a line of text, measured as the text element does.

Run by hand after changing the fixtures (needs Debian's `chromium`):
    python3 ui/tools/layout_fixtures/generate.py
"""
import html
import json
import os
import random
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE.parent.parent / "tests" / "layout_fixtures.json"
RANDOM_OUT = HERE.parent.parent / "tests" / "layout_random.json"
RANDOM_SEED = 20261222
RANDOM_COUNT = 400


def n(children=None, **style):
    return {"style": style, "children": children or []}


def box(w, h, **style):
    return n(w=w, h=h, **style)


def text(t, wrap=True, **style):
    """A leaf of DejaVu Sans text at 16 px on 20 px lines. Wrapping text is `pre-wrap` (spaces kept,
    hung where a line wraps), the rest `pre`: the text element's own rules."""
    return {"style": style, "text": t, "wrap": wrap, "children": []}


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
    # Trees that once laid out differently from the browser (root: a 400x300 flex box).
    for d in ("row-reverse", "column-reverse"):
        kid = (lambda: box(300, 20, shrink=0)) if d == "row-reverse" else (lambda: box(20, 300, shrink=0))
        for j in ("space-evenly", "space-around", "space-between", "center"):
            f[f"overflow_{d}_{j}"] = n([kid(), kid()], w=400, h=300, dir=d, justify=j)
    f["intrinsic_width_ignores_basis"] = n([n([n(basis=100, w=40, h=10)])], w=400, h=300, dir="column", align_items="flex-start")
    f["intrinsic_width_ignores_basis_content"] = n([n([n([box(30, 10)], basis=100)])], w=400, h=300, dir="column", align_items="flex-start")
    f["percent_height_of_content_height"] = n([n([n(h=50), n(h="50%")], dir="column", w=100)], w=400, h=300, align_items="flex-start")
    f["percent_basis_of_content_height"] = n([n([n(basis="50%", h=80, p=[10, 0, 0, 0])], dir="column", w=100)], w=400, h=300, align_items="flex-start")
    f["column_wrap_auto_height"] = n([n([box(50, 200), box(50, 200)], dir="column", wrap="wrap")], w=400, h=300, align_items="flex-start")
    f["content_basis_before_min"] = n([n([box(20, 10)], grow=1, min_w=100), n(grow=1)], w=400, h=300)
    # Which sizes count as definite for percentages of a child's height.
    f["percent_height_in_stretched_auto_row"] = n([n([n([n(w=10, h="50%")]), box(10, 50)])], w=400, h=300, dir="column", align_items="flex-start")
    f["percent_height_in_stretched_wrap_line"] = n([n([n(w=150, h="50%")], w=150), box(150, 40), n([n(w=10, h="50%")], w=150)], w=200, h=100, wrap="wrap")
    f["percent_height_in_flexed_column_item"] = n([n([n(w=10, h="50%")], grow=1), box(10, 100)], w=100, h=300, dir="column")
    f["percent_height_in_sized_item_of_auto_column"] = n([n([n([n(w=10, h="50%")], h=40), n([n(w=10, h="50%")], basis=60)], dir="column")], w=400, h=300, align_items="flex-start")
    f["percent_height_in_absolute_auto_height"] = n([n([n(w=10, h="50%"), box(10, 30)], pos="absolute", top=0, left=0), n([n(w=10, h="50%")], pos="absolute", top=10, bottom=10, left=50)], w=400, h=300)
    f["column_wrap_max_height"] = n([n([box(50, 100), box(50, 100), box(50, 100)], dir="column", wrap="wrap", max_h=250)], w=400, h=300, align_items="flex-start")
    f["column_wrap_min_height"] = n([n([box(50, 100), box(50, 100), box(50, 100)], dir="column", wrap="wrap", min_h=250)], w=400, h=300, align_items="flex-start")
    # A wrapping column whose width is found in an intrinsic pass: percentage heights below it
    # wait for its final height, which may then break more lines than its width holds.
    f["column_wrap_capped_in_fit_content"] = n([n([
        n([n([box(10, 10)]), n([box(15, 10)], wrap="wrap"), box(12, "50%")], dir="column", wrap="wrap", max_w=24, gap=[6, 0],
          align_items="start", p=[0, 0, 0, 3]),
        box(10, 10)], dir="column-reverse")], w=400, h=300, dir="column", align_items="flex-start")
    f["column_reverse_wrap_capped_percent"] = n([n([
        n([n([box(5, 10)]), n(h="50%", align_self="start"), box(10, 10)],
          dir="column-reverse", wrap="wrap", max_w="10%", max_h=30, align_content="flex-end", p=[0, 2, 0, 3]),
        box(10, 10)], dir="column-reverse")], w=400, h=300, dir="column", align_items="flex-start")
    f["column_wrap_capped_gap_in_row"] = n([n([
        n([box(15, 10), n(h="50%", m=[0, -3, 0, 2], align_self="flex-end"), box(15, 30)], dir="column", wrap="wrap", max_w="10%", gap=[6, 6]),
        box(10, 10)], dir="column-reverse", align_items="flex-end", h=80)], w=400, h=300, align_items="stretch")
    # Trailing spaces keep their advance where no line wraps at them; the box after shows it.
    f["text_trailing_spaces_nowrap"] = n([text("ab  ", wrap=False), box(10, 10)], w=400, h=100, align_items="flex-start")
    f["text_trailing_spaces_last_line"] = n([text("ab  "), box(10, 10)], w=400, h=100, align_items="flex-start")
    f["text_trailing_spaces_fit_content"] = n([n([text("alpha beta  ")], pos="absolute", left=0, top=0), box(10, 10)], w=400, h=100)
    f["text_spaces_hang_at_wrap"] = n([n([text("alpha beta  ")], w=60), box(10, 10)], w=400, h=100, dir="column", align_items="flex-start")
    # Shrunk to its min-content width: "a " hangs its space, "beta   " ends the text and keeps them.
    f["text_min_content_keeps_last_spaces"] = n([text("a beta   "), box(10, 10, shrink=0)], w=20, h=100, align_items="flex-start")
    # Absolute boxes taller than the space between their insets, a negative inset widening the
    # room they are kept inside.
    for a in ("flex-start", "center", "flex-end", "stretch"):
        f[f"absolute_overflowing_insets_{a}"] = n([n([
            n([box(20, 20)], pos="absolute", dir="column", top=-8, bottom=0, h=150, max_h=104, align_self=a),
            n([box(20, 20)], pos="absolute", dir="column", top=60, bottom=-20, h=150, max_h=90, align_self=a, left=30),
            n([box(10, 10)], pos="absolute", top=-8, bottom=95, h=36, align_self=a, left=60, m=[5, 0, 10, 0])],
            dir="column", w=100, h=100, m=[50, 0, 0, 50])], w=400, h=300)
    for c in ("space-around", "space-evenly", "space-between", "center"):
        f[f"content_overflow_wrap_reverse_{c}"] = n([box(120, 80), box(120, 80), box(120, 80)], w=300, h=100, wrap="wrap-reverse", align_content=c)
    return f


def random_trees(seed=RANDOM_SEED, count=RANDOM_COUNT):
    """Random trees in the engine's model. Left out: baseline alignment, scrolling overflow
    (scroll bars take room) and text; leaves are empty or fixed boxes."""
    rng = random.Random(seed)

    def pick(*choices):
        return rng.choice(choices)

    def length(small, big, pct=True, auto=True):
        r = rng.random()
        if auto and r < 0.45:
            return None
        if pct and r < 0.6:
            return f"{pick(10, 20, 25, 50, 75, 100)}%"
        return rng.randint(small, big)

    def edge_list(big, neg=False, auto=False):
        def one():
            r = rng.random()
            if auto and r < 0.15:
                return "auto"
            if r < 0.5:
                return 0
            if r < 0.6:
                return f"{pick(5, 10)}%"
            return rng.randint(-big if neg else 0, big)
        return [one(), one(), one(), one()]

    def style(depth, absolute, is_leaf):
        st = {}
        if not is_leaf or rng.random() < 0.5:
            if rng.random() < 0.5:
                st["dir"] = pick("row", "column", "row-reverse", "column-reverse")
            if rng.random() < 0.3:
                st["wrap"] = pick("wrap", "wrap-reverse")
            if rng.random() < 0.4:
                st["justify"] = pick(*JUSTIFY)
            if rng.random() < 0.4:
                st["align_items"] = pick(*ALIGN)
            if rng.random() < 0.25:
                st["align_content"] = pick(*CONTENT)
            if rng.random() < 0.3:
                st["gap"] = [rng.randint(0, 12), rng.randint(0, 12)]
        if rng.random() < 0.35:
            st["grow"] = pick(0, 1, 1, 2, 0.5)
        if rng.random() < 0.25:
            st["shrink"] = pick(0, 0, 1, 2, 0.5)
        if rng.random() < 0.3:
            st["basis"] = pick(0, rng.randint(10, 150), f"{pick(25, 50, 100)}%", "auto")
        if rng.random() < 0.2:
            st["align_self"] = pick(*(ALIGN + ["auto"]))
        for k, small, big in (("w", 0, 200), ("h", 0, 150)):
            v = length(small, big)
            if v is not None:
                st[k] = v
        for k in ("min_w", "min_h", "max_w", "max_h"):
            if rng.random() < 0.12:
                st[k] = length(0, 160, auto=False)
        if rng.random() < 0.3:
            st["p"] = edge_list(12)
        if rng.random() < 0.3:
            st["m"] = edge_list(10, neg=True, auto=True)
        if rng.random() < 0.15:
            st["border"] = [rng.randint(0, 4) for _ in range(4)]
        if rng.random() < 0.1:
            st["overflow"] = "hidden"
        if absolute:
            st["pos"] = "absolute"
            for side in ("top", "right", "bottom", "left"):
                if rng.random() < 0.45:
                    st[side] = pick(0, rng.randint(-10, 60), f"{pick(10, 25, 50)}%")
        elif rng.random() < 0.08:
            st[pick("top", "left", "bottom", "right")] = rng.randint(-10, 10)
        if rng.random() < 0.04:
            st["display"] = "none"
        return st

    def node(depth, budget):
        absolute = depth > 0 and rng.random() < 0.12
        kids = []
        if depth < 4 and budget[0] > 0 and rng.random() < (0.9 if depth == 0 else 0.55):
            for _ in range(rng.randint(1, 5)):
                if budget[0] <= 0:
                    break
                budget[0] -= 1
                kids.append(node(depth + 1, budget))
        st = style(depth, absolute, not kids)
        st.pop("display", None) if depth == 0 else None
        return n(kids, **st)

    trees = {}
    for i in range(count):
        root = node(0, [rng.randint(3, 24)])
        st = root["style"]
        for k in ("grow", "shrink", "basis", "align_self", "m", "top", "left", "bottom", "right"):
            st.pop(k, None)
        st["w"] = pick(400, 400, 300, "auto")
        st["h"] = pick(300, 300, 200, "auto")
        if st["w"] == "auto":
            del st["w"]
        if st["h"] == "auto":
            del st["h"]
        trees[f"random_{i:03d}"] = root
    return trees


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
    style = css(node["style"])
    if "text" in node:
        kids = html.escape(node["text"])
        style += ";font-family:'DejaVu Sans';font-size:16px;line-height:20px;white-space:" + ("pre-wrap" if node["wrap"] else "pre")
    return f'<div class="n" style="{html.escape(style)}">{kids}</div>'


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


def chromium_boxes(fx):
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
        out = {"style": node["style"], "box": next(it), "children": [attach(c, it) for c in node["children"]]}
        if "text" in node:
            out["text"], out["wrap"] = node["text"], node["wrap"]
        return out

    return {name: attach(tree, iter(boxes[name])) for name, tree in fx.items()}


def main():
    fx = chromium_boxes(fixtures())
    OUT.write_text(json.dumps(fx, indent=1) + "\n")
    # One random tree a line keeps the file small and its diffs readable.
    rnd = chromium_boxes(random_trees())
    lines = [f"{json.dumps(k)}:{json.dumps(v, separators=(',', ':'))}" for k, v in rnd.items()]
    RANDOM_OUT.write_text("{\n" + ",\n".join(lines) + "\n}\n")
    print(f"wrote {len(fx)} fixtures to {OUT} and {len(rnd)} random trees to {RANDOM_OUT}")


if __name__ == "__main__":
    main()
