"""Pictures of text and line art drawn here, as RGB uint8 arrays, for the super-resolution
trainer: photographs teach little about the hard edges of type, rules and drawings.

Each page is drawn by pango and cairo at random from a fixed seed: paragraphs of the licence
texts in /usr/share/common-licenses in the installed font families at 8 to 34 pixels (a page of
a manual, a dialog's labels, a caption), with and without grey antialiasing and hinting;
screenshot-like panels of framed buttons, fields, lists and menus; line art (lines, curves,
circles, hatching, grids, a chart); some printed on tinted paper, slightly rotated, softened
and grained as a scanner would give them. No page of the held-out sets is drawn or read here."""
import math
import os

import numpy as np

SIDE = 720
FAMILIES = ["DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans Condensed",
            "Liberation Sans", "Liberation Serif", "Liberation Mono", "Liberation Sans Narrow",
            "Lato", "Nimbus Roman", "Nimbus Sans", "Nimbus Mono PS", "C059", "P052",
            "URW Bookman", "URW Gothic"]
LICENCES = ["GPL-3", "LGPL-2.1", "Apache-2.0", "GFDL-1.3", "MPL-2.0", "Artistic"]


def _words():
    words = []
    for name in LICENCES:
        path = os.path.join("/usr/share/common-licenses", name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                words += f.read().split()
    return words or ["lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing."]


def _cairo():
    import cairo
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo
    return cairo, Pango, PangoCairo


def _text(rng, words, count):
    at = rng.integers(0, max(1, len(words) - count))
    return " ".join(words[at:at + count])


def _ink(rng, paper):
    """A colour of ink that reads on paper: dark on light paper, light on dark."""
    dark = float(np.mean(paper)) > 0.5
    base = rng.uniform(0.0, 0.3, 3) if dark else rng.uniform(0.75, 1.0, 3)
    if rng.random() < 0.25:  # a coloured ink
        base = rng.uniform(0, 0.6, 3) if dark else rng.uniform(0.5, 1.0, 3)
    return tuple(float(v) for v in base)


def _font_options(cairo, rng):
    o = cairo.FontOptions()
    o.set_antialias([cairo.ANTIALIAS_GRAY, cairo.ANTIALIAS_GRAY, cairo.ANTIALIAS_NONE][rng.integers(3)])
    o.set_hint_style([cairo.HINT_STYLE_NONE, cairo.HINT_STYLE_SLIGHT, cairo.HINT_STYLE_FULL][rng.integers(3)])
    o.set_hint_metrics(cairo.HINT_METRICS_ON if rng.random() < 0.5 else cairo.HINT_METRICS_OFF)
    return o


def _layout(ctx, PangoCairo, Pango, rng, family, size, width, text):
    layout = PangoCairo.create_layout(ctx)
    font = Pango.FontDescription(family)
    font.set_absolute_size(size * Pango.SCALE)
    if rng.random() < 0.2:
        font.set_weight(Pango.Weight.BOLD)
    if rng.random() < 0.15:
        font.set_style(Pango.Style.ITALIC)
    layout.set_font_description(font)
    layout.set_width(int(width * Pango.SCALE))
    layout.set_wrap(Pango.WrapMode.WORD)
    if rng.random() < 0.3:
        layout.set_alignment(Pango.Alignment.CENTER if rng.random() < 0.5 else Pango.Alignment.RIGHT)
    layout.set_text(text, -1)
    return layout


def _page_of_text(ctx, libs, rng, words, paper):
    _, Pango, PangoCairo = libs
    margin = rng.uniform(8, 60)
    y = rng.uniform(0, 40)
    family = FAMILIES[rng.integers(len(FAMILIES))]
    size = float(np.exp(rng.uniform(np.log(8), np.log(28))))
    columns = 2 if rng.random() < 0.25 else 1
    width = (SIDE - 2 * margin - (columns - 1) * 20) / columns
    for column in range(columns):
        y = rng.uniform(0, 40)
        while y < SIDE:
            ink = _ink(rng, paper)
            ctx.set_source_rgb(*ink)
            heading = rng.random() < 0.15
            layout = _layout(ctx, PangoCairo, Pango, rng, family, size * (1.6 if heading else 1),
                             width, _text(rng, words, int(rng.integers(4, 8) if heading else rng.integers(20, 120))))
            ctx.move_to(margin + column * (width + 20), y)
            PangoCairo.show_layout(ctx, layout)
            y += layout.get_pixel_size()[1] + size * rng.uniform(0.3, 1.5)
            if rng.random() < 0.1:  # a rule between paragraphs
                ctx.set_line_width(float(rng.choice([1.0, 1.5, 2.0, 3.0])))
                ctx.move_to(margin, round(y) + 0.5)
                ctx.line_to(SIDE - margin, round(y) + 0.5)
                ctx.stroke()
                y += size


def _panel(ctx, libs, rng, words, paper):
    """Screenshot-like: framed buttons, fields, list rows and labels at pixel positions."""
    _, Pango, PangoCairo = libs
    family = FAMILIES[rng.integers(len(FAMILIES))]
    size = float(rng.uniform(9, 18))
    y = 4.0
    while y < SIDE:
        row = rng.uniform(size * 1.8, size * 3)
        x = 4.0
        while x < SIDE:
            w = float(rng.uniform(60, 260))
            kind = rng.integers(4)
            fill = tuple(float(v) for v in np.clip(np.array(paper) + rng.uniform(-0.25, 0.1, 3), 0, 1))
            if kind < 2:  # a button or a field, framed
                ctx.set_source_rgb(*fill)
                ctx.rectangle(round(x), round(y), round(w), round(row - 6))
                ctx.fill_preserve()
                ctx.set_source_rgb(*_ink(rng, paper))
                ctx.set_line_width(1.0)
                ctx.new_path()
                ctx.rectangle(round(x) + 0.5, round(y) + 0.5, round(w) - 1, round(row - 6) - 1)
                ctx.stroke()
            elif kind == 2:  # a check box or an icon
                s = round(size)
                ctx.set_source_rgb(*_ink(rng, paper))
                ctx.set_line_width(1.0)
                ctx.rectangle(round(x) + 0.5, round(y + (row - s) / 2) + 0.5, s, s)
                ctx.stroke()
                if rng.random() < 0.5:
                    ctx.move_to(x + 3, y + row / 2)
                    ctx.line_to(x + s / 2, y + (row + s) / 2 - 3)
                    ctx.line_to(x + s - 2, y + (row - s) / 2 + 2)
                    ctx.set_line_width(2.0)
                    ctx.stroke()
                x += s + 4
            ctx.set_source_rgb(*_ink(rng, fill if kind < 2 else paper))
            layout = _layout(ctx, PangoCairo, Pango, rng, family, size, w - 8,
                             _text(rng, words, int(rng.integers(1, 4))))
            ctx.move_to(round(x + 4), round(y + (row - 6 - layout.get_pixel_size()[1]) / 2))
            PangoCairo.show_layout(ctx, layout)
            x += w + rng.uniform(4, 20)
        y += row
        if rng.random() < 0.2:  # a separator
            ctx.set_source_rgb(*_ink(rng, paper))
            ctx.set_line_width(1.0)
            ctx.move_to(0, round(y) - 2.5)
            ctx.line_to(SIDE, round(y) - 2.5)
            ctx.stroke()


def _line_art(ctx, libs, rng, words, paper):
    _, Pango, PangoCairo = libs
    for _ in range(int(rng.integers(20, 60))):
        ctx.set_source_rgb(*_ink(rng, paper))
        ctx.set_line_width(float(np.exp(rng.uniform(np.log(0.6), np.log(8)))))
        kind = rng.integers(6)
        x, y = rng.uniform(0, SIDE, 2)
        if kind == 0:
            ctx.move_to(x, y)
            ctx.line_to(*rng.uniform(0, SIDE, 2))
        elif kind == 1:
            ctx.move_to(x, y)
            ctx.curve_to(*rng.uniform(0, SIDE, 6))
        elif kind == 2:
            ctx.arc(x, y, rng.uniform(3, 150), 0, 2 * math.pi)
        elif kind == 3:  # hatching
            gap, angle = rng.uniform(2, 12), rng.uniform(0, math.pi)
            w = rng.uniform(40, 200)
            for k in range(int(w / gap)):
                d = k * gap
                ctx.move_to(x + d * math.cos(angle), y + d * math.sin(angle))
                ctx.line_to(x + d * math.cos(angle) + w * math.sin(angle),
                            y + d * math.sin(angle) - w * math.cos(angle))
        elif kind == 4:  # a grid or a chart's axes and bars
            gap = rng.uniform(6, 40)
            for k in range(int(rng.integers(3, 12))):
                ctx.move_to(round(x + k * gap) + 0.5, y)
                ctx.line_to(round(x + k * gap) + 0.5, y + 160)
                ctx.move_to(x, round(y + k * gap) + 0.5)
                ctx.line_to(x + 160, round(y + k * gap) + 0.5)
        else:
            ctx.rectangle(x, y, *rng.uniform(4, 200, 2))
            if rng.random() < 0.4:
                ctx.fill_preserve()
        ctx.stroke()
    ctx.set_source_rgb(*_ink(rng, paper))
    for _ in range(int(rng.integers(2, 8))):
        layout = _layout(ctx, PangoCairo, Pango, rng, FAMILIES[rng.integers(len(FAMILIES))],
                         float(rng.uniform(9, 34)), 300, _text(rng, words, int(rng.integers(1, 6))))
        ctx.move_to(*rng.uniform(0, SIDE - 40, 2))
        PangoCairo.show_layout(ctx, layout)


def _scanned(rgb, rng):
    """A slight rotation, blur and grain, as a scanned page."""
    import scipy.ndimage
    a = rgb.astype(np.float64)
    a = scipy.ndimage.rotate(a, rng.uniform(-2, 2), axes=(1, 0), reshape=False, order=3, mode="nearest")
    a = scipy.ndimage.gaussian_filter(a, (rng.uniform(0.3, 1.0),) * 2 + (0,))
    a += rng.normal(0, rng.uniform(1, 5), a.shape[:2])[..., None]
    return np.clip(np.floor(a + 0.5), 0, 255).astype(np.uint8)


def draw_page(seed):
    """One drawn page, SIDE x SIDE RGB."""
    libs = _cairo()
    cairo, Pango, PangoCairo = libs
    rng = np.random.default_rng(seed)
    words = _words()
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, SIDE, SIDE)
    ctx = cairo.Context(surface)
    ctx.set_font_options(_font_options(cairo, rng))
    if rng.random() < 0.8:
        paper = tuple(float(v) for v in rng.uniform(0.85, 1.0, 3)) if rng.random() < 0.5 else (1.0, 1.0, 1.0)
    else:
        paper = tuple(float(v) for v in rng.uniform(0.0, 0.35, 3))  # a dark theme
    ctx.set_source_rgb(*paper)
    ctx.paint()
    kind = seed % 4
    [_page_of_text, _page_of_text, _panel, _line_art][kind](ctx, libs, rng, words, paper)
    surface.flush()
    bgrx = np.ndarray((SIDE, surface.get_stride() // 4, 4), np.uint8, surface.get_data())[:, :SIDE]
    rgb = np.ascontiguousarray(bgrx[..., 2::-1])
    if kind != 2 and rng.random() < 0.3:
        rgb = _scanned(rgb, rng)
    return rgb


def drawn_images(count=48):
    import trainingdata
    return trainingdata._cached(f"drawn-{count}",
                                lambda: [(f"drawn-{seed}", draw_page(seed)) for seed in range(count)])


if __name__ == "__main__":
    # Writes the pages as PNG files into a folder, to look at them.
    import sys
    import skimage.io
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, rgb in drawn_images(int(sys.argv[2]) if len(sys.argv) > 2 else 8):
        skimage.io.imsave(os.path.join(folder, name + ".png"), rgb, check_contrast=False)
