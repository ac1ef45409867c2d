#!/usr/bin/env python3
"""Writes SVG documents of the kinds a renderer's test suite checks (shapes, fill rules, strokes,
gradients, opacity, transforms, use, clips, masks, patterns, dashes and caps, view boxes and their
aspect) with their expected pictures, drawn here from the geometry itself: each pixel's coverage
sampled 8 x 8 times, laid over white.

Every document is 100 x 100 user units. Usage: svg_pass_cases.py FOLDER [SIZE]: FOLDER/<case>.svg
and FOLDER/<case>.ref.npy (SIZE x SIZE x 3 floats 0..255, the expected picture drawn at SIZE
pixels). `svg_pass_cases.py --score FOLDER PICTURES` prints the cases whose PNG in PICTURES is
within 30 dB of the expected one (over white), and the share that is.
"""
import math
import os
import sys

import numpy as np

SUB = 8


def grid(size, view, aspect=None):
    """Sample points in user space: size x size pixels, SUB x SUB samples each, for a square view
    box view = (x, y, w, h) fitted as preserveAspectRatio xMidYMid meet (or 'none')."""
    n = size * SUB
    t = (np.arange(n) + 0.5) / SUB
    px, py = np.meshgrid(t, t)
    x, y, w, h = view
    if aspect == "none":
        sx, sy, ox, oy = size / w, size / h, 0, 0
    else:
        s = min(size / w, size / h)
        sx = sy = s
        ox, oy = (size - w * s) / 2, (size - h * s) / 2
    return (px - ox) / sx + x, (py - oy) / sy + y


def reduce(a, size):
    return a.reshape(size, SUB, size, SUB).mean(axis=(1, 3))


def polygon_inside(x, y, pts, rule="nonzero"):
    wind = np.zeros(x.shape, dtype=np.int32)
    for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
        up = (y0 <= y) & (y1 > y)
        down = (y1 <= y) & (y0 > y)
        with np.errstate(divide="ignore", invalid="ignore"):
            cross = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0)
        wind += np.where(up & (cross > 0), 1, 0)
        wind -= np.where(down & (cross < 0), 1, 0)
    return (wind % 2 == 1) if rule == "evenodd" else (wind != 0)


def rect_inside(x, y, rx, ry, rw, rh):
    return (x >= rx) & (x < rx + rw) & (y >= ry) & (y < ry + rh)


def ellipse_inside(x, y, cx, cy, ax, ay):
    return ((x - cx) / ax) ** 2 + ((y - cy) / ay) ** 2 <= 1


def star(cx, cy, r, inner, n=5):
    pts = []
    for i in range(2 * n):
        a = -math.pi / 2 + i * math.pi / n
        rr = r if i % 2 == 0 else inner
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return pts


def pentagram(cx, cy, r):
    pts = [(cx + r * math.cos(-math.pi / 2 + i * 4 * math.pi / 5),
            cy + r * math.sin(-math.pi / 2 + i * 4 * math.pi / 5)) for i in range(5)]
    return pts


def colour(c):
    return np.array([int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16)], dtype=np.float64)


class Canvas:
    def __init__(self, size, view=(0, 0, 100, 100), aspect=None):
        self.size = size
        self.x, self.y = grid(size, view, aspect)
        self.rgb = np.full((size, size, 3), 255.0)

    def lay(self, mask, paint, alpha=1.0):
        """mask: booleans at the sample grid; paint: an RGB triple or a sample grid of RGB."""
        cov = reduce(mask.astype(np.float64), self.size) * alpha
        if isinstance(paint, np.ndarray) and paint.ndim == 3:
            # A paint that varies: its mean over the covered samples.
            weights = mask.astype(np.float64)
            summed = np.stack([reduce(paint[..., k] * weights, self.size) for k in range(3)], -1)
            base = reduce(weights, self.size)
            with np.errstate(divide="ignore", invalid="ignore"):
                p = np.where(base[..., None] > 0, summed / base[..., None], 0)
        else:
            p = np.broadcast_to(paint, self.rgb.shape)
        self.rgb = self.rgb * (1 - cov[..., None]) + p * cov[..., None]


def linear(x, y, x1, y1, x2, y2, stops):
    dx, dy = x2 - x1, y2 - y1
    t = np.clip(((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy), 0, 1)
    return ramp(t, stops)


def radial(x, y, cx, cy, r, stops):
    t = np.clip(np.hypot(x - cx, y - cy) / r, 0, 1)
    return ramp(t, stops)


def ramp(t, stops):
    out = np.zeros(t.shape + (3,))
    offsets = [s[0] for s in stops]
    for k in range(3):
        out[..., k] = np.interp(t, offsets, [colour(s[1])[k] for s in stops])
    return out


def cases(size):
    out = []

    def add(name, svg, draw, view=(0, 0, 100, 100), aspect=None, w=100, h=100):
        c = Canvas(size, view, aspect)
        draw(c)
        attrs = f'width="{w}" height="{h}" viewBox="{" ".join(str(v) for v in view)}"'
        if aspect:
            attrs += f' preserveAspectRatio="{aspect}"'
        out.append((name, f'<svg xmlns="http://www.w3.org/2000/svg" {attrs}>{svg}</svg>\n', c.rgb))

    add("rect", '<rect x="10" y="20" width="70" height="50" fill="#1f77b4"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10, 20, 70, 50), colour("#1f77b4")))
    add("rect-fraction", '<rect x="10.3" y="20.6" width="70.45" height="50.2" fill="#d62728"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10.3, 20.6, 70.45, 50.2), colour("#d62728")))
    add("circle", '<circle cx="50" cy="50" r="40" fill="#2ca02c"/>',
        lambda c: c.lay(ellipse_inside(c.x, c.y, 50, 50, 40, 40), colour("#2ca02c")))
    add("ellipse", '<ellipse cx="50" cy="40" rx="45" ry="20" fill="#9467bd"/>',
        lambda c: c.lay(ellipse_inside(c.x, c.y, 50, 40, 45, 20), colour("#9467bd")))
    tri = [(10, 90), (50, 10), (90, 90)]
    add("polygon", '<polygon points="10,90 50,10 90,90" fill="#8c564b"/>',
        lambda c: c.lay(polygon_inside(c.x, c.y, tri), colour("#8c564b")))
    st = star(50, 50, 45, 18)
    add("polygon-star", '<polygon points="%s" fill="#e377c2"/>' % " ".join(f"{x:.4f},{y:.4f}" for x, y in st),
        lambda c: c.lay(polygon_inside(c.x, c.y, st), colour("#e377c2")))
    pg = pentagram(50, 52, 45)
    for rule in ("nonzero", "evenodd"):
        add(f"fill-rule-{rule}",
            '<polygon points="%s" fill="#17becf" fill-rule="%s"/>' % (" ".join(f"{x:.4f},{y:.4f}" for x, y in pg), rule),
            lambda c, rule=rule: c.lay(polygon_inside(c.x, c.y, pg, rule), colour("#17becf")))
    add("path-lines", '<path d="M10 10 H90 V60 L50 90 L10 60 Z" fill="#bcbd22"/>',
        lambda c: c.lay(polygon_inside(c.x, c.y, [(10, 10), (90, 10), (90, 60), (50, 90), (10, 60)]), colour("#bcbd22")))
    add("path-relative", '<path d="m20 20 h60 v60 h-60 z m15 15 v30 h30 v-30 z" fill="#ff7f0e" fill-rule="evenodd"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 20, 20, 60, 60) & ~rect_inside(c.x, c.y, 35, 35, 30, 30), colour("#ff7f0e")))
    add("stroke-rect", '<rect x="20" y="20" width="60" height="40" fill="none" stroke="#000000" stroke-width="8"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 16, 16, 68, 48) & ~rect_inside(c.x, c.y, 24, 24, 52, 32), colour("#000000")))
    add("stroke-and-fill", '<rect x="20" y="20" width="60" height="40" fill="#aec7e8" stroke="#1f77b4" stroke-width="6"/>',
        lambda c: (c.lay(rect_inside(c.x, c.y, 20, 20, 60, 40), colour("#aec7e8")),
                   c.lay(rect_inside(c.x, c.y, 17, 17, 66, 46) & ~rect_inside(c.x, c.y, 23, 23, 54, 34), colour("#1f77b4"))))
    add("stroke-circle", '<circle cx="50" cy="50" r="35" fill="none" stroke="#d62728" stroke-width="10"/>',
        lambda c: c.lay(ellipse_inside(c.x, c.y, 50, 50, 40, 40) & ~ellipse_inside(c.x, c.y, 50, 50, 30, 30), colour("#d62728")))
    add("opacity", '<rect x="10" y="10" width="60" height="60" fill="#0000ff"/><rect x="30" y="30" width="60" height="60" fill="#ff0000" opacity="0.5"/>',
        lambda c: (c.lay(rect_inside(c.x, c.y, 10, 10, 60, 60), colour("#0000ff")),
                   c.lay(rect_inside(c.x, c.y, 30, 30, 60, 60), colour("#ff0000"), 0.5)))
    add("fill-opacity", '<circle cx="40" cy="50" r="30" fill="#00ff00" fill-opacity="0.6"/><circle cx="60" cy="50" r="30" fill="#ff00ff" fill-opacity="0.3"/>',
        lambda c: (c.lay(ellipse_inside(c.x, c.y, 40, 50, 30, 30), colour("#00ff00"), 0.6),
                   c.lay(ellipse_inside(c.x, c.y, 60, 50, 30, 30), colour("#ff00ff"), 0.3)))
    add("group-opacity", '<g opacity="0.5"><rect x="10" y="10" width="60" height="60" fill="#000080"/><rect x="30" y="30" width="60" height="60" fill="#008000"/></g>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10, 10, 60, 60) | rect_inside(c.x, c.y, 30, 30, 60, 60),
                        np.where(rect_inside(c.x, c.y, 30, 30, 60, 60)[..., None], colour("#008000"), colour("#000080")), 0.5))
    add("transform-translate", '<g transform="translate(20 10)"><rect width="50" height="30" fill="#7f7f7f"/></g>',
        lambda c: c.lay(rect_inside(c.x, c.y, 20, 10, 50, 30), colour("#7f7f7f")))
    add("transform-scale", '<rect x="5" y="5" width="20" height="15" fill="#e7ba52" transform="scale(3 2)"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 15, 10, 60, 30), colour("#e7ba52")))
    cos, sin = math.cos(math.radians(30)), math.sin(math.radians(30))
    rot = [(50 + cos * px - sin * py, 50 + sin * px + cos * py) for px, py in [(-30, -15), (30, -15), (30, 15), (-30, 15)]]
    add("transform-rotate", '<rect x="-30" y="-15" width="60" height="30" fill="#843c39" transform="translate(50 50) rotate(30)"/>',
        lambda c: c.lay(polygon_inside(c.x, c.y, rot), colour("#843c39")))
    add("transform-matrix", '<rect width="40" height="40" fill="#637939" transform="matrix(1 0 0.5 1 10 30)"/>',
        lambda c: c.lay(polygon_inside(c.x, c.y, [(10, 30), (50, 30), (70, 70), (30, 70)]), colour("#637939")))
    stops = [(0, "#ff0000"), (0.5, "#ffff00"), (1, "#0000ff")]
    add("linear-gradient", '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#ff0000"/><stop offset="0.5" stop-color="#ffff00"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs><rect x="10" y="10" width="80" height="80" fill="url(#g)"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10, 10, 80, 80), linear(c.x, c.y, 10, 0, 90, 0, stops)))
    add("linear-gradient-user", '<defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="10" y1="10" x2="90" y2="90"><stop offset="0" stop-color="#000000"/><stop offset="1" stop-color="#ffffff"/></linearGradient></defs><rect x="10" y="10" width="80" height="80" fill="url(#g)"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10, 10, 80, 80), linear(c.x, c.y, 10, 10, 90, 90, [(0, "#000000"), (1, "#ffffff")])))
    add("radial-gradient", '<defs><radialGradient id="g" gradientUnits="userSpaceOnUse" cx="50" cy="50" r="40"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#2ca02c"/></radialGradient></defs><circle cx="50" cy="50" r="40" fill="url(#g)"/>',
        lambda c: c.lay(ellipse_inside(c.x, c.y, 50, 50, 40, 40), radial(c.x, c.y, 50, 50, 40, [(0, "#ffffff"), (1, "#2ca02c")])))
    add("use", '<defs><rect id="r" width="30" height="30" fill="#393b79"/></defs><use href="#r" x="10" y="10"/><use href="#r" x="60" y="60"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10, 10, 30, 30) | rect_inside(c.x, c.y, 60, 60, 30, 30), colour("#393b79")))
    add("nested-svg", '<svg x="20" y="20" width="60" height="60" viewBox="0 0 10 10"><rect width="5" height="10" fill="#5254a3"/></svg>',
        lambda c: c.lay(rect_inside(c.x, c.y, 20, 20, 30, 60), colour("#5254a3")))
    add("clip-path", '<defs><clipPath id="c"><circle cx="50" cy="50" r="30"/></clipPath></defs><rect x="0" y="0" width="100" height="50" fill="#ad494a" clip-path="url(#c)"/>',
        lambda c: c.lay(ellipse_inside(c.x, c.y, 50, 50, 30, 30) & (c.y < 50), colour("#ad494a")))
    add("viewbox-offset", '<rect x="60" y="60" width="30" height="30" fill="#8c6d31"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 60, 60, 30, 30), colour("#8c6d31")), view=(50, 50, 50, 50))
    add("aspect-meet", '<rect x="0" y="0" width="200" height="100" fill="#6b6ecf"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 0, 0, 200, 100), colour("#6b6ecf")), view=(0, 0, 200, 100))
    add("aspect-none", '<circle cx="100" cy="50" r="40" fill="#b5cf6b"/>',
        lambda c: c.lay(ellipse_inside(c.x, c.y, 100, 50, 40, 40), colour("#b5cf6b")), view=(0, 0, 200, 100), aspect="none")
    add("colour-names", '<rect x="10" y="10" width="40" height="80" fill="teal"/><rect x="50" y="10" width="40" height="80" fill="rgb(255,128,0)"/>',
        lambda c: (c.lay(rect_inside(c.x, c.y, 10, 10, 40, 80), colour("#008080")),
                   c.lay(rect_inside(c.x, c.y, 50, 10, 40, 80), colour("#ff8000"))))
    add("style-attribute", '<rect x="10" y="10" width="80" height="80" style="fill:#e6550d;fill-opacity:0.7"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 10, 10, 80, 80), colour("#e6550d"), 0.7))
    add("stroke-dasharray", '<line x1="10" y1="50" x2="90" y2="50" stroke="#000000" stroke-width="10" stroke-dasharray="20 10"/>',
        lambda c: c.lay((np.abs(c.y - 50) <= 5) & (c.x >= 10) & (c.x < 90) & (np.mod(c.x - 10, 30) < 20), colour("#000000")))
    add("stroke-linecap-round", '<line x1="25" y1="50" x2="75" y2="50" stroke="#3182bd" stroke-width="20" stroke-linecap="round"/>',
        lambda c: c.lay(((np.abs(c.y - 50) <= 10) & (c.x >= 25) & (c.x <= 75)) | ellipse_inside(c.x, c.y, 25, 50, 10, 10)
                        | ellipse_inside(c.x, c.y, 75, 50, 10, 10), colour("#3182bd")))
    add("stroke-linecap-square", '<line x1="25" y1="50" x2="75" y2="50" stroke="#31a354" stroke-width="20" stroke-linecap="square"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 15, 40, 70, 20), colour("#31a354")))
    add("pattern", '<defs><pattern id="p" width="20" height="20" patternUnits="userSpaceOnUse"><rect width="10" height="10" fill="#756bb1"/></pattern></defs><rect x="0" y="0" width="100" height="100" fill="url(#p)"/>',
        lambda c: c.lay((np.mod(c.x, 20) < 10) & (np.mod(c.y, 20) < 10), colour("#756bb1")))
    add("mask", '<defs><mask id="m"><rect x="0" y="0" width="100" height="100" fill="#808080"/></mask></defs><rect x="20" y="20" width="60" height="60" fill="#de2d26" mask="url(#m)"/>',
        lambda c: c.lay(rect_inside(c.x, c.y, 20, 20, 60, 60), colour("#de2d26"), 0x80 / 255.0))
    add("gradient-spread-reflect", '<defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="25" y2="0" spreadMethod="reflect"><stop offset="0" stop-color="#000000"/><stop offset="1" stop-color="#ffffff"/></linearGradient></defs><rect width="100" height="100" fill="url(#g)"/>',
        lambda c: c.lay(np.ones(c.x.shape, dtype=bool), ramp(1 - np.abs(np.mod(c.x / 25, 2) - 1), [(0, "#000000"), (1, "#ffffff")])))
    return out


def score(folder, pictures, floor=30.0):
    from PIL import Image
    names = sorted(n[:-8] for n in os.listdir(folder) if n.endswith(".ref.npy"))
    passed = 0
    for name in names:
        ref = np.load(os.path.join(folder, name + ".ref.npy")).astype(np.float64)
        path = os.path.join(pictures, name + ".png")
        psnr = -1.0
        if os.path.exists(path):
            im = np.asarray(Image.open(path).convert("RGBA"), dtype=np.float64)
            if im.shape[:2] == ref.shape[:2]:
                a = im[..., 3:4] / 255
                rgb = im[..., :3] * a + 255 * (1 - a)
                mse = np.mean((rgb - ref) ** 2)
                psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
        ok = psnr >= floor
        passed += ok
        print(f"{'pass' if ok else 'FAIL'} {psnr:6.2f} dB  {name}")
    print(f"passed {passed} of {len(names)} ({100.0 * passed / max(1, len(names)):.1f} %)")


def main():
    if sys.argv[1] == "--score":
        score(sys.argv[2], sys.argv[3])
        return
    folder = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    os.makedirs(folder, exist_ok=True)
    for name, svg, rgb in cases(size):
        with open(os.path.join(folder, name + ".svg"), "w") as f:
            f.write(svg)
        np.save(os.path.join(folder, name + ".ref.npy"), rgb.astype(np.float32))


if __name__ == "__main__":
    main()
