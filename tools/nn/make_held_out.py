#!/usr/bin/env python3
"""Writes the held-out pictures (trainingdata.held_out_images: never trained on) as binary PPMs
for bench_neural_quality: NAME.ppm, the picture reduced to at most 480 pixels on its longer side
(about the size of the usual x3 test pictures) and cut to a multiple of 3, and NAME-x3.ppm, that picture
reduced to a third by antialiased bicubic resampling.

Usage: make_held_out.py FOLDER"""
import os
import sys

import numpy as np

import trainingdata


def write_ppm(path, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]))
        f.write(np.ascontiguousarray(rgb, dtype=np.uint8).tobytes())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, rgb in trainingdata.held_out_images():
        # The whole picture reduced once more, so that its detail is as dense as in a small
        # photograph.
        rgb = trainingdata._reduce(rgb, 480)
        cut = rgb[:rgb.shape[0] // 3 * 3, :rgb.shape[1] // 3 * 3]
        write_ppm(os.path.join(folder, name + ".ppm"), cut)
        write_ppm(os.path.join(folder, name + "-x3.ppm"), trainingdata.bicubic_down3(cut))
    print(f"wrote {len(trainingdata.held_out_images())} pictures into {folder}")


if __name__ == "__main__":
    sys.exit(main())
