#!/usr/bin/env python3
"""Makes the Old Photo dust and damage textures and packs them as the shared component
"dustscratch_textures" (an archive holding the folder dustscratch_textures/ with one file per
texture of the catalogue).

The textures are laid over pictures with the screen blend, so black leaves a picture as it is and
light marks brighten it: each texture is a dark field with specks, fibres, scratches, creases,
water stains, grain, streaks or haze drawn by a seeded random generator, so the output is the
same on every run. The files keep the catalogue's names; their content is a 24-bit BMP, which the
program's own decoder reads whatever the extension says (the loader goes by the content).

Usage: make_dust_textures.py OUTPUT.zip [--width W --height H]
"""
import argparse
import io
import math
import zipfile

import numpy as np

NAMES = ["torn", "waterdamage", "scratched", "filmlines", "folded", "dust", "grainy", "streaked",
         "hazy"]


def blur(a, radius):
    if radius <= 0:
        return a
    k = np.exp(-np.arange(-2 * radius, 2 * radius + 1) ** 2 / (2.0 * radius * radius))
    k /= k.sum()
    a = np.apply_along_axis(lambda r: np.convolve(r, k, mode="same"), 1, a)
    return np.apply_along_axis(lambda c: np.convolve(c, k, mode="same"), 0, a)


def specks(rng, h, w, count, size):
    a = np.zeros((h, w))
    ys, xs = rng.integers(0, h, count), rng.integers(0, w, count)
    for y, x in zip(ys, xs):
        r = max(1, int(rng.exponential(size)))
        y0, y1, x0, x1 = max(0, y - r), min(h, y + r + 1), max(0, x - r), min(w, x + r + 1)
        yy, xx = np.mgrid[y0:y1, x0:x1]
        a[y0:y1, x0:x1] = np.maximum(a[y0:y1, x0:x1],
                                     ((yy - y) ** 2 + (xx - x) ** 2 <= r * r) * rng.uniform(0.5, 1))
    return a


def lines(rng, h, w, count, vertical_bias, length, wobble):
    a = np.zeros((h, w))
    for _ in range(count):
        y, x = rng.uniform(0, h), rng.uniform(0, w)
        angle = rng.normal(math.pi / 2, 0.05) if vertical_bias else rng.uniform(0, math.pi)
        n = int(rng.uniform(0.2, 1.0) * length)
        value = rng.uniform(0.4, 1.0)
        for _ in range(n):
            yi, xi = int(y), int(x)
            if 0 <= yi < h and 0 <= xi < w:
                a[yi, xi] = max(a[yi, xi], value)
            angle += rng.normal(0, wobble)
            y += math.sin(angle)
            x += math.cos(angle)
    return a


def texture(name, rng, h, w):
    if name == "dust":
        a = specks(rng, h, w, w * h // 400, 1.2) + lines(rng, h, w, 25, False, 40, 0.3)
    elif name == "scratched":
        a = lines(rng, h, w, 60, False, max(h, w), 0.02) + specks(rng, h, w, w * h // 2000, 1.0)
    elif name == "filmlines":
        a = lines(rng, h, w, 14, True, 2 * h, 0.01) + 0.2 * specks(rng, h, w, w * h // 1500, 0.8)
    elif name == "grainy":
        a = np.clip(rng.normal(0.12, 0.08, (h, w)), 0, 1)
    elif name == "hazy":
        a = 0.35 * blur(rng.uniform(0, 1, (h, w)), 12) * 3 + 0.1
    elif name == "streaked":
        a = blur(lines(rng, h, w, 40, True, 2 * h, 0.02), 2) * 2.5
    elif name == "waterdamage":
        a = np.zeros((h, w))
        for _ in range(6):
            cy, cx, r = rng.uniform(0, h), rng.uniform(0, w), rng.uniform(0.1, 0.35) * min(h, w)
            yy, xx = np.mgrid[0:h, 0:w]
            d = np.sqrt((yy - cy) ** 2 + (xx - cx) ** 2)
            ring = np.exp(-((d - r) ** 2) / (2 * (0.02 * min(h, w)) ** 2))
            a = np.maximum(a, 0.6 * ring + 0.08 * (d < r))
        a = blur(a, 2) + 0.3 * specks(rng, h, w, w * h // 3000, 1.0)
    elif name == "folded":
        a = np.zeros((h, w))
        yy, xx = np.mgrid[0:h, 0:w]
        for _ in range(3):
            p = rng.uniform(0, 1, 2) * [h, w]
            angle = rng.uniform(0, math.pi)
            d = np.abs((yy - p[0]) * math.cos(angle) - (xx - p[1]) * math.sin(angle))
            a = np.maximum(a, 0.7 * np.exp(-d * d / 4.0))
        a = a + 0.3 * lines(rng, h, w, 20, False, 60, 0.2)
    else:  # torn
        a = np.zeros((h, w))
        edge = np.cumsum(rng.normal(0, 1.5, h)) + 0.85 * w
        for y in range(h):
            a[y, int(max(0, min(w, edge[y]))):] = 0.95
        a = np.maximum(a, lines(rng, h, w, 30, False, 80, 0.25))
    a = np.clip(a, 0, 1)
    # A slightly warm white, as old paper fibres look.
    rgb = np.stack([a * 255, a * 250, a * 238], axis=2)
    return np.clip(rgb + 0.5, 0, 255).astype(np.uint8)


def bmp(rgb):
    """A 24-bit uncompressed BMP (bottom-up rows of B, G, R padded to 4 bytes)."""
    import struct

    h, w = rgb.shape[:2]
    row = (w * 3 + 3) // 4 * 4
    pixels = b"".join(rgb[y, :, ::-1].tobytes() + b"\0" * (row - w * 3) for y in range(h - 1, -1, -1))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=240)
    args = parser.parse_args()
    with zipfile.ZipFile(args.output, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for index, name in enumerate(NAMES):
            rng = np.random.default_rng(1000 + index)
            data = bmp(texture(name, rng, args.height, args.width))
            info = zipfile.ZipInfo(f"dustscratch_textures/{name}.jpg", (2024, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


if __name__ == "__main__":
    main()
