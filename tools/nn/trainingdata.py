"""Training pictures: the sample images of Debian's python3-skimage (photographs and scans),
as RGB uint8 arrays. Only images of at least 128 x 128 pixels are used."""
import os

import numpy as np


def _load_all():
    import skimage.io

    folder = os.path.join(os.path.dirname(__import__("skimage").__file__), "data")
    images = []
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith((".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp")):
            continue
        try:
            a = skimage.io.imread(os.path.join(folder, name))
        except Exception:
            continue
        if a.dtype != np.uint8:
            if a.dtype == np.bool_:
                continue
            a = np.clip(a.astype(np.float64) / max(1.0, float(a.max())) * 255.0, 0, 255).astype(np.uint8)
        if a.ndim == 2:
            a = np.stack([a, a, a], axis=2)
        if a.ndim != 3 or a.shape[2] < 3 or min(a.shape[:2]) < 128:
            continue
        images.append((name, np.ascontiguousarray(a[:, :, :3])))
    return images


def training_images():
    return _load_all()


def video_luma(rgb):
    """The luma of the 4:2:0 video-range conversion: (263 R + 516 G + 100 B + 16896) >> 10."""
    r = rgb[..., 0].astype(np.int32)
    g = rgb[..., 1].astype(np.int32)
    b = rgb[..., 2].astype(np.int32)
    return ((263 * r + 516 * g + 100 * b + 16896) >> 10).astype(np.uint8)


def box_down3(rgb):
    """Area reduction to a third: the mean of every 3 x 3 cell, rounded."""
    h, w = rgb.shape[0] // 3 * 3, rgb.shape[1] // 3 * 3
    a = rgb[:h, :w].astype(np.float64).reshape(h // 3, 3, w // 3, 3, -1).mean(axis=(1, 3))
    return np.clip(np.floor(a + 0.5), 0, 255).astype(np.uint8)
