#!/usr/bin/env python3
"""Trains the x3 luma super-resolution network and writes it as superresolution.nn.

The structure is the one the program builds: 5x5 conv 1->64 + ReLU, 3x3 conv 64->64 + ReLU,
3x3 conv 64->32 + ReLU, 3x3 conv 32->9, pixel shuffle by 3; input one 32 x 32 tile of luma / 255,
output 96 x 96 luma / 255. Training pairs come from the training pictures (trainingdata.py): the
luma of a picture reduced to a third by antialiased bicubic resampling (the reduction the usual x3
benchmarks use), and the luma of the picture itself. Tiles are zero-padded at their borders
exactly as the program runs them.

Usage: train_superresolution.py OUTPUT.nn [--steps N]
"""
import argparse
import sys
import time

import numpy as np
import torch

import nnfile
import trainingdata


def make_model():
    return torch.nn.Sequential(
        torch.nn.Conv2d(1, 64, 5, padding=2), torch.nn.ReLU(),
        torch.nn.Conv2d(64, 64, 3, padding=1), torch.nn.ReLU(),
        torch.nn.Conv2d(64, 32, 3, padding=1), torch.nn.ReLU(),
        torch.nn.Conv2d(32, 9, 3, padding=1), torch.nn.PixelShuffle(3))


def pairs(images):
    out = []
    for name, rgb in images:
        h, w = rgb.shape[0] // 3 * 3, rgb.shape[1] // 3 * 3
        rgb = rgb[:h, :w]
        out.append((trainingdata.video_luma(trainingdata.bicubic_down3(rgb)).astype(np.float32) / 255.0,
                    trainingdata.video_luma(rgb).astype(np.float32) / 255.0))
    return out


def batch(data, rng, count):
    lows, highs = [], []
    for _ in range(count):
        low, high = data[rng.integers(len(data))]
        y = rng.integers(0, low.shape[0] - 32 + 1)
        x = rng.integers(0, low.shape[1] - 32 + 1)
        lo = low[y:y + 32, x:x + 32]
        hi = high[3 * y:3 * y + 96, 3 * x:3 * x + 96]
        k = rng.integers(4)
        lo, hi = np.rot90(lo, k), np.rot90(hi, k)
        if rng.integers(2):
            lo, hi = lo[:, ::-1], hi[:, ::-1]
        lows.append(lo.copy())
        highs.append(hi.copy())
    return (torch.from_numpy(np.stack(lows))[:, None], torch.from_numpy(np.stack(highs))[:, None])


def export(model, path):
    convs = [m for m in model if isinstance(m, torch.nn.Conv2d)]
    layers = [nnfile.conv_layer(c.weight.detach().double().numpy(), c.bias.detach().double().numpy())
              for c in convs]
    layers.append(nnfile.empty_layer())  # the pixel shuffle
    return nnfile.write(path, layers)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--steps", type=int, default=3000)
    parser.add_argument("--batch", type=int, default=16)
    # The machine is shared: one thread each trains faster than three fighting for cores.
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--resume", help="a network file to start from")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--mse", action="store_true", help="mean squared error (PSNR) loss")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(7)
    rng = np.random.default_rng(7)
    data = pairs(trainingdata.training_images())
    print(f"{len(data)} training pictures", flush=True)
    model = make_model()
    if args.resume:
        convs = [m for m in model if isinstance(m, torch.nn.Conv2d)]
        for conv, neurons in zip(convs, nnfile.read_layers(args.resume)):
            with torch.no_grad():
                conv.weight.copy_(torch.tensor(np.stack([n["weights"] for n in neurons])
                                               .reshape(conv.weight.shape)))
                conv.bias.copy_(torch.tensor([n["bias"] for n in neurons]))
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, args.steps)
    start = time.time()
    for step in range(1, args.steps + 1):
        low, high = batch(data, rng, args.batch)
        out = model(low)
        loss = (torch.nn.functional.mse_loss if args.mse else torch.nn.functional.l1_loss)(out, high)
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if step % 100 == 0:
            print(f"step {step} loss {loss.item():.6f} {time.time() - start:.0f} s", flush=True)
            export(model, args.output)
    size = export(model, args.output)
    print(f"wrote {args.output} ({size} bytes)")


if __name__ == "__main__":
    sys.exit(main())
