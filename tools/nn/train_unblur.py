#!/usr/bin/env python3
"""Trains the deblur network and writes it as unblur_float.nn.

The program's deblur network is fixed: the first 16 layers of a MobileNetV2 encoder (a stride-2
3x3 convolution to 32 channels and 15 inverted-residual blocks), five 1x1 laterals, a top-down
pyramid with three smoothing convolutions, four heads enlarged to S/4, their concatenation and a
decoder back to full size; the output is the input plus a tanh residual, held to [-1, 1]. Every
normalised layer normalises each plane of the tile it runs on (per-plane mean and biased
variance, then scale and shift).

Only a slice of every layer's channels is trained ("active" channels, always the first ones);
the rest are written as zeros, which makes them output exactly 0 through the runtime's
normalisation (scale 1, shift 0 of a constant plane) and activations, so the file keeps the
structure while the weights that matter stay few. The trained slice is exported into the full
layer shapes.

Training pairs: crops of the training pictures (trainingdata.py), blurred with a Gaussian of
sigma 0.3 to 2.6 and rounded to 8 bits, against the crops themselves; one crop in five is left
sharp, so that the network learns to leave a sharp picture alone.

Usage: train_unblur.py OUTPUT.nn [--steps N] [--size S]
"""
import argparse
import math
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

import nnfile
import trainingdata

L = 64
ROWS = [(1, 16, 1, 1), (6, 24, 2, 2), (6, 32, 3, 2), (6, 64, 4, 2), (6, 96, 3, 1), (6, 160, 3, 2)]
BLOCKS_KEPT = 15  # the encoder keeps its first 16 layers: the stem and 15 blocks
ACTIVE_ROW = {16: 16, 24: 16, 32: 16, 64: 16, 96: 16, 160: 16}
ACTIVE_STEM = 16
ACTIVE_HIDDEN = 48
ACTIVE_LATERAL = 32
ACTIVE_HEAD = 16
ACTIVE_SMOOTH1 = 32
ACTIVE_SMOOTH2 = 16
EPS = 1e-6
SIGMA_RANGE = (0.3, 2.6)
SHARP_SHARE = 0.2


def plane_norm(x, scale, shift):
    mean = x.mean(dim=(2, 3), keepdim=True)
    var = x.var(dim=(2, 3), unbiased=False, keepdim=True)
    return (x - mean) / torch.sqrt(var + EPS) * scale[None, :, None, None] + shift[None, :, None, None]


class NormConv(torch.nn.Module):
    """A convolution followed by the per-plane normalisation (the runtime's normalised kinds)."""

    def __init__(self, cin, cout, k, stride=1, padding=0, groups=1):
        super().__init__()
        self.conv = torch.nn.Conv2d(cin, cout, k, stride, padding, groups=groups, bias=True)
        self.scale = torch.nn.Parameter(torch.ones(cout))
        self.shift = torch.nn.Parameter(torch.zeros(cout))

    def forward(self, x):
        return plane_norm(self.conv(x), self.scale, self.shift)


class Block(torch.nn.Module):
    def __init__(self, cin_full, cout_full, stride, t, cin, cout):
        super().__init__()
        self.full = (cin_full, cout_full, t)
        self.stride = stride
        hidden = cin if t == 1 else ACTIVE_HIDDEN
        self.expansion = None if t == 1 else NormConv(cin, hidden, 1)
        self.depthwise = NormConv(hidden, hidden, 3, stride, 1, groups=hidden)
        self.projection = NormConv(hidden, cout, 1)
        self.residual = stride == 1 and cin_full == cout_full

    def forward(self, x):
        y = x
        if self.expansion is not None:
            y = torch.clamp(self.expansion(y), 0, 6)
        y = torch.clamp(self.depthwise(y), 0, 6)
        y = self.projection(y)
        return y + x if self.residual else y


def nearest_index(n_in, n_out):
    s = np.float32(n_in - 1) / np.float32(n_out - 1) if n_out >= 2 else np.float32(0)
    j = np.arange(n_out, dtype=np.float32)
    return torch.from_numpy(np.minimum((j * s + np.float32(0.5)).astype(np.int64), n_in - 1))


def upsample(x, size):
    iy = nearest_index(x.shape[2], size)
    ix = nearest_index(x.shape[3], size)
    return x[:, :, iy][:, :, :, ix]


class Unblur(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.stem = NormConv(3, ACTIVE_STEM, 3, 2, 1)
        blocks, cin_full, cin = [], 32, ACTIVE_STEM
        for t, c, n, s in ROWS:
            for i in range(n):
                if len(blocks) == BLOCKS_KEPT:
                    break
                blocks.append(Block(cin_full, c, s if i == 0 else 1, t, cin, ACTIVE_ROW[c]))
                cin_full, cin = c, ACTIVE_ROW[c]
        self.blocks = torch.nn.ModuleList(blocks)
        a = ACTIVE_LATERAL
        self.laterals = torch.nn.ModuleList(
            [torch.nn.Conv2d(ACTIVE_ROW[c], a, 1) for c in (16, 24, 32, 64, 160)])
        self.td = torch.nn.ModuleList([NormConv(a, a, 3, 1, 1) for _ in range(3)])
        self.heads = torch.nn.ModuleList(
            [torch.nn.Sequential(torch.nn.Conv2d(a, ACTIVE_HEAD, 3, 1, 1), torch.nn.ReLU(),
                                 torch.nn.Conv2d(ACTIVE_HEAD, ACTIVE_HEAD, 3, 1, 1), torch.nn.ReLU())
             for _ in range(4)])
        self.smooth1 = NormConv(4 * ACTIVE_HEAD, ACTIVE_SMOOTH1, 3, 1, 1)
        self.smooth2 = NormConv(ACTIVE_SMOOTH1, ACTIVE_SMOOTH2, 3, 1, 1)
        self.final = torch.nn.Conv2d(ACTIVE_SMOOTH2, 3, 3, 1, 1)

    def forward(self, x):
        S = x.shape[2]
        y = torch.clamp(self.stem(x), 0, 6)
        skips = []
        for i, block in enumerate(self.blocks, start=1):
            y = block(y)
            if i in (1, 3, 6, 10, 15):
                skips.append(y)
        lat = [layer(s) for layer, s in zip(self.laterals, skips)]
        p5 = lat[4]
        p4 = F.relu(self.td[0](lat[3] + upsample(p5, S // 16)))
        p3 = F.relu(self.td[1](lat[2] + upsample(p4, S // 8)))
        p2 = F.relu(self.td[2](lat[1] + upsample(p3, S // 4)))
        heads = [upsample(head(level), S // 4) for head, level in zip(self.heads, (p5, p4, p3, p2))]
        y = F.relu(self.smooth1(torch.cat(heads, 1)))
        y = upsample(y, S // 2) + lat[0]
        y = F.relu(self.smooth2(y))
        y = torch.tanh(self.final(upsample(y, S)))
        return torch.clamp(x + y, -1, 1)


# ---- Export into the full layer shapes ---------------------------------------------------------

def embed(weight, out_full, in_full, out_index=None, in_index=None, depthwise=False):
    w = weight.detach().double().numpy()
    k = w.shape[2]
    out_index = list(range(w.shape[0])) if out_index is None else out_index
    if depthwise:
        full = np.zeros((out_full, 1, k, k))
        for a, o in enumerate(out_index):
            full[o] = w[a]
        return full
    in_index = list(range(w.shape[1])) if in_index is None else in_index
    full = np.zeros((out_full, in_full, k, k))
    for a, o in enumerate(out_index):
        for b, i in enumerate(in_index):
            full[o, i] = w[a, b]
    return full


def embed_vec(v, n_full, index=None, fill=0.0):
    v = v.detach().double().numpy()
    index = list(range(len(v))) if index is None else index
    full = np.full(n_full, fill)
    for a, o in enumerate(index):
        full[o] = v[a]
    return full


def norm_layer(m, out_full, in_full, depthwise=False, in_index=None):
    w = embed(m.conv.weight, out_full, in_full, None, in_index, depthwise)
    b = embed_vec(m.conv.bias, out_full)
    scale = embed_vec(m.scale, out_full, fill=1.0)
    shift = embed_vec(m.shift, out_full)
    norm = [(0.0, 1.0, scale[i], shift[i]) for i in range(out_full)]
    return nnfile.conv_layer(w, b, norm)


def plain_layer(conv, out_full, in_full, in_index=None):
    return nnfile.conv_layer(embed(conv.weight, out_full, in_full, None, in_index),
                             embed_vec(conv.bias, out_full))


def export(model, path):
    layers = [norm_layer(model.stem, 32, 3)]
    for block in model.blocks:
        cin_full, cout_full, t = block.full
        hidden_full = t * cin_full
        subs = []
        if block.expansion is not None:
            subs.append(norm_layer(block.expansion, hidden_full, cin_full))
        subs.append(norm_layer(block.depthwise, hidden_full, hidden_full, depthwise=True))
        subs.append(norm_layer(block.projection, cout_full, hidden_full))
        layers.append(nnfile.block_layer(subs))
    # Laterals in the order the network appends them: the coarsest first.
    lateral_shapes = [(L, 16), (2 * L, 24), (2 * L, 32), (2 * L, 64), (2 * L, 160)]
    for i in range(4, -1, -1):
        out_full, in_full = lateral_shapes[i]
        layers.append(plain_layer(model.laterals[i], out_full, in_full))
    for td in model.td:
        layers.append(norm_layer(td, 2 * L, 2 * L))
    for head in model.heads:
        layers.append(plain_layer(head[0], 64, 2 * L))
        layers.append(plain_layer(head[2], 64, 64))
        layers.append(nnfile.empty_layer())
    layers.append(nnfile.empty_layer())  # concatenation
    concat_index = [h * L + j for h in range(4) for j in range(ACTIVE_HEAD)]
    layers.append(norm_layer(model.smooth1, L, 4 * L, in_index=concat_index))
    layers.append(nnfile.empty_layer())
    layers.append(norm_layer(model.smooth2, L // 2, L))
    layers.append(nnfile.empty_layer())
    layers.append(plain_layer(model.final, 3, L // 2))
    assert len(layers) == 42
    return nnfile.write(path, layers)


# ---- Training ----------------------------------------------------------------------------------

def gaussian_blur(x, sigma):
    radius = max(1, int(math.ceil(3 * sigma)))
    t = torch.arange(-radius, radius + 1, dtype=torch.float32)
    k = torch.exp(-t * t / (2 * sigma * sigma))
    k = k / k.sum()
    c = x.shape[1]
    x = F.pad(x, (radius, radius, radius, radius), mode="replicate")
    x = F.conv2d(x, k.view(1, 1, 1, -1).repeat(c, 1, 1, 1), groups=c)
    return F.conv2d(x, k.view(1, 1, -1, 1).repeat(c, 1, 1, 1), groups=c)


def batch(images, rng, count, size):
    sharp, soft = [], []
    for _ in range(count):
        name, rgb = images[rng.integers(len(images))]
        y = rng.integers(0, rgb.shape[0] - size + 1)
        x = rng.integers(0, rgb.shape[1] - size + 1)
        crop = rgb[y:y + size, x:x + size].astype(np.float32)
        k = rng.integers(4)
        crop = np.rot90(crop, k)
        if rng.integers(2):
            crop = crop[:, ::-1]
        t = torch.from_numpy(np.ascontiguousarray(crop)).permute(2, 0, 1)[None]
        blurred = t
        if rng.uniform() >= SHARP_SHARE:
            sigma = float(rng.uniform(*SIGMA_RANGE))
            blurred = torch.floor(gaussian_blur(t, sigma) + 0.5).clamp(0, 255)
        sharp.append(t)
        soft.append(blurred)
    to_unit = lambda v: (torch.cat(v) - 127.5) / 127.5
    return to_unit(soft), to_unit(sharp)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--steps", type=int, default=3000)
    parser.add_argument("--size", type=int, default=96)
    parser.add_argument("--batch", type=int, default=4)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(11)
    rng = np.random.default_rng(11)
    images = trainingdata.training_images()
    print(f"{len(images)} training pictures", flush=True)
    model = Unblur()
    # Start near the identity: the residual begins small.
    with torch.no_grad():
        model.final.weight.mul_(0.1)
        model.final.bias.zero_()
    optimiser = torch.optim.Adam(model.parameters(), lr=1e-3)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, args.steps)
    start = time.time()
    for step in range(1, args.steps + 1):
        soft, sharp = batch(images, rng, args.batch, args.size)
        out = model(soft)
        loss = F.l1_loss(out, sharp)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 100 == 0 or step == 20:
            with torch.no_grad():
                base = F.mse_loss(soft, sharp).item()
                now = F.mse_loss(out, sharp).item()
            print(f"step {step} loss {loss.item():.5f} gain {10 * math.log10(base / now):.2f} dB "
                  f"{time.time() - start:.0f} s", flush=True)
        if step % 500 == 0:
            export(model, args.output)
    size = export(model, args.output)
    print(f"wrote {args.output} ({size} bytes)")


if __name__ == "__main__":
    sys.exit(main())
