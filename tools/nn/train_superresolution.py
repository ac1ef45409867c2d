#!/usr/bin/env python3
"""Trains the x3 luma super-resolution network and writes it as superresolution.nn.

The structure is the one the program builds: 5x5 conv 1->64 + ReLU, 3x3 conv 64->64 + ReLU,
3x3 conv 64->32 + ReLU, 3x3 conv 32->9, pixel shuffle by 3; input a square tile of luma / 255,
output the tripled square of luma / 255. Training pairs come from the training pictures
(trainingdata.py), each also reduced to three quarters and to a half for more kinds of detail:
the luma of a picture reduced to a third by antialiased bicubic resampling (the reduction the
usual x3 benchmarks use), and the luma of the picture itself. The program runs tiles with a
margin of source pixels around the part it keeps (SuperResolution.cpp), so the loss counts only a
crop's centre: the pixels whose every tap lies inside the crop. Every 1000 steps the held-out
pictures give the x3 luma PSNR (border 3) beside bicubic enlargement, and only a network that
raised it is written.

Usage: train_superresolution.py OUTPUT.nn [--steps N | --minutes M]
"""
import argparse
import sys
import time

import numpy as np
import torch

import nnfile
import trainingdata


def make_model():
    # Valid convolutions, as the program runs them: a tile of source pixels gives the tripled
    # square of its centre, CONTEXT pixels in from each side, so nothing is spent on edges the
    # loss would not count. Channel-last tensors take the fast convolutions of the CPU build
    # (four to five times faster than the default layout here).
    return torch.nn.Sequential(
        torch.nn.Conv2d(1, 64, 5), torch.nn.ReLU(),
        torch.nn.Conv2d(64, 64, 3), torch.nn.ReLU(),
        torch.nn.Conv2d(64, 32, 3), torch.nn.ReLU(),
        torch.nn.Conv2d(32, 9, 3), torch.nn.PixelShuffle(3)).to(memory_format=torch.channels_last)


# Source pixels around a crop's counted centre: the network sees 5 pixels each way.
CONTEXT = 5


def pair(rgb):
    h, w = rgb.shape[0] // 3 * 3, rgb.shape[1] // 3 * 3
    rgb = rgb[:h, :w]
    return (trainingdata.video_luma(trainingdata.bicubic_down3(rgb)).astype(np.float32) / 255.0,
            trainingdata.video_luma(rgb).astype(np.float32) / 255.0)


def pairs(images, scales=(1.0, 0.75, 0.5)):
    out = []
    for name, rgb in images:
        for scale in scales:
            scaled = rgb if scale == 1.0 else trainingdata.bicubic_resize(rgb, scale)
            if min(scaled.shape[:2]) >= 3 * (48 + 2 * CONTEXT):
                out.append(pair(scaled))
    return out


def batch(data, rng, count, size):
    """count crops of size + 2 * CONTEXT source pixels and the 3 * size target pixels of their
    centres."""
    lows, highs = [], []
    whole = size + 2 * CONTEXT
    for _ in range(count):
        low, high = data[rng.integers(len(data))]
        y = rng.integers(0, low.shape[0] - whole + 1)
        x = rng.integers(0, low.shape[1] - whole + 1)
        lo = low[y:y + whole, x:x + whole]
        Y, X = 3 * (y + CONTEXT), 3 * (x + CONTEXT)
        hi = high[Y:Y + 3 * size, X:X + 3 * size]
        k = rng.integers(4)
        lo, hi = np.rot90(lo, k), np.rot90(hi, k)
        if rng.integers(2):
            lo, hi = lo[:, ::-1], hi[:, ::-1]
        lows.append(lo.copy())
        highs.append(hi.copy())
    return (torch.from_numpy(np.stack(lows))[:, None].contiguous(memory_format=torch.channels_last),
            torch.from_numpy(np.stack(highs))[:, None])


def enlarge(model, low):
    """The x3 luma of a whole source luma plane, its borders padded by repetition."""
    with torch.no_grad():
        t = torch.from_numpy(np.ascontiguousarray(low))[None, None]
        t = torch.nn.functional.pad(t, (CONTEXT,) * 4, mode="replicate")
        return model(t.contiguous(memory_format=torch.channels_last))[0, 0].contiguous().numpy()


def psnr(a, b, border=3):
    d = (a - b)[border:-border, border:-border].astype(np.float64)
    return 10 * np.log10(255.0 ** 2 / np.mean(d * d))


def evaluate(model, held_out):
    """Mean x3 luma PSNR (border 3) of the network and of bicubic enlargement, output rounded."""
    ours, bicubic = [], []
    for low, high in held_out:
        truth = np.floor(high * 255 + 0.5)
        out = np.clip(np.floor(enlarge(model, low) * 255 + 0.5), 0, 255)
        cubic = torch.nn.functional.interpolate(torch.from_numpy(low)[None, None].double(),
                                                scale_factor=3, mode="bicubic", align_corners=False)
        cubic = np.clip(np.floor(cubic[0, 0].numpy() * 255 + 0.5), 0, 255)
        ours.append(psnr(out, truth))
        bicubic.append(psnr(cubic, truth))
    return float(np.mean(ours)), float(np.mean(bicubic))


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
    parser.add_argument("--size", type=int, default=36, help="counted source pixels of a crop")
    parser.add_argument("--evaluate", action="store_true", help="only print the held-out figures")
    # The machine is shared: one thread each trains faster than three fighting for cores.
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--resume", help="a network file to start from")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--clip", type=float, default=0.1, help="largest gradient norm")
    parser.add_argument("--mse", action="store_true", help="mean squared error (PSNR) loss")
    parser.add_argument("--every", type=int, default=1000, help="steps between held-out checks")
    parser.add_argument("--minutes", type=float,
                        help="train this long instead of --steps, the learning rate falling with "
                             "the time spent (on a shared machine the steps per minute vary)")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(7)
    rng = np.random.default_rng(7)
    held_out = [pair(trainingdata._reduce(rgb, 480)) for _, rgb in trainingdata.held_out_images()]
    model = make_model()
    if args.resume:
        convs = [m for m in model if isinstance(m, torch.nn.Conv2d)]
        for conv, neurons in zip(convs, nnfile.read_layers(args.resume)):
            with torch.no_grad():
                conv.weight.copy_(torch.tensor(np.stack([n["weights"] for n in neurons])
                                               .reshape(conv.weight.shape)))
                conv.bias.copy_(torch.tensor([n["bias"] for n in neurons]))
    if args.evaluate:
        ours, cubic = evaluate(model, held_out)
        print(f"held out: network {ours:.3f} dB, bicubic {cubic:.3f} dB")
        return 0
    data = pairs(trainingdata.training_images())
    print(f"{len(data)} training pictures", flush=True)
    best = evaluate(model, held_out)[0] if args.resume else 0.0
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    start = time.time()
    step = 0
    while True:
        step += 1
        done = (time.time() - start) / (60 * args.minutes) if args.minutes else (step - 1) / args.steps
        if done >= 1:
            break
        last = args.minutes is None and step == args.steps
        for group in optimiser.param_groups:
            group["lr"] = args.lr * 0.5 * (1 + np.cos(np.pi * done))
        low, high = batch(data, rng, args.batch, args.size)
        out = model(low)
        loss = (torch.nn.functional.mse_loss if args.mse else torch.nn.functional.l1_loss)(out, high)
        optimiser.zero_grad()
        loss.backward()
        # A rare crop of extreme contrast must not throw the network off.
        torch.nn.utils.clip_grad_norm_(model.parameters(), args.clip)
        optimiser.step()
        if step % 100 == 0:
            print(f"step {step} loss {loss.item():.6f} lr {optimiser.param_groups[0]['lr']:.2e} "
                  f"{time.time() - start:.0f} s", flush=True)
        if step % args.every == 0 or last or (args.minutes and time.time() - start >= 60 * args.minutes):
            # Only a network better on the held-out pictures replaces the last one written.
            ours, cubic = evaluate(model, held_out)
            print(f"step {step} held out: network {ours:.3f} dB, bicubic {cubic:.3f} dB", flush=True)
            if ours > best:
                best = ours
                size = export(model, args.output)
                print(f"wrote {args.output} ({size} bytes)", flush=True)


if __name__ == "__main__":
    sys.exit(main())
