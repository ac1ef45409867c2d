#!/usr/bin/env python3
"""Writes a super-resolution network whose middle 3 x 3 convolutions give more channels and that
computes what the given one does, so that refining it starts from that network's figures
instead of from scratch.

Each added channel of a widened convolution copies a randomly chosen channel of it (its
weights and bias), and the convolution after it reads the original and its copies with that
channel's input weights split among them, in random shares that add up to one for each weight:
ReLU commutes with the copying, so the sum the next convolution forms is the same (to float
rounding). The unequal shares give the copies different gradients; --noise adds a little
noise to the copies' own weights as well (a share of the layer's weight spread), which changes
the output slightly and breaks the copies' symmetry from the first step.

Usage: widen_network.py IN.nn OUT.nn --width W [--noise S] [--seed N]
Measure the result with train_superresolution.py --evaluate --resume OUT.nn."""
import argparse
import sys

import numpy as np
import torch

import train_superresolution


def widened(model, width, noise=0.0, seed=1):
    """model with every convolution between two others of kernel 3 and as many inputs as outputs
    (the middle of the chain) widened to width output channels."""
    rng = np.random.default_rng(seed)
    convs = list(model.convs)
    weights = [c.weight.detach().double().numpy().copy() for c in convs]
    biases = [c.bias.detach().double().numpy().copy() for c in convs]
    widen = [0 < i < len(convs) - 1 and c.kernel_size[0] == 3 and c.out_channels < width
             for i, c in enumerate(convs)]
    sources = None  # for each input channel of the current convolution, the channel it copies
    for i in range(len(convs)):
        if sources is not None:
            weights[i] = split_inputs(weights[i], sources, rng)
        if widen[i]:
            channels = weights[i].shape[0]
            sources = np.concatenate([np.arange(channels),
                                      rng.integers(0, channels, width - channels)])
            spread = weights[i].std()
            weights[i] = weights[i][sources]
            biases[i] = biases[i][sources]
            if noise > 0:
                weights[i][channels:] += rng.normal(0, noise * spread, weights[i][channels:].shape)
        else:
            sources = None
    shape = [(w.shape[1], w.shape[0], w.shape[2]) for w in weights]
    wide = train_superresolution.make_model(shape, model.skip is not None)
    with torch.no_grad():
        for conv, w, b in zip(wide.convs, weights, biases):
            conv.weight.copy_(torch.from_numpy(w))
            conv.bias.copy_(torch.from_numpy(b))
        if model.skip is not None:
            wide.skip.load_state_dict(model.skip.state_dict())
    return wide.to(memory_format=torch.channels_last)


def split_inputs(weight, sources, rng):
    """weight [out][in][k][k] reading the channels sources copies: each original input's weights
    shared out among it and its copies in random shares adding up to one."""
    shares = rng.uniform(0.25, 1.0, (weight.shape[0], len(sources)) + weight.shape[2:])
    totals = np.zeros((weight.shape[0], weight.shape[1]) + weight.shape[2:])
    np.add.at(totals, (slice(None), sources), shares)
    return weight[:, sources] * shares / totals[:, sources]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--width", type=int, required=True,
                        help="output channels of each middle 3 x 3 convolution")
    parser.add_argument("--noise", type=float, default=0.0,
                        help="noise added to the copies' weights, a share of the layer's spread")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    model = train_superresolution.load_model(args.input)
    if args.width < max(c.out_channels for c in list(model.convs)[1:-1]) or args.noise < 0:
        parser.error("--width must be at least the middle convolutions' channels, --noise >= 0")
    wide = widened(model, args.width, args.noise, args.seed)
    before = sum(p.numel() for p in model.parameters())
    after = sum(p.numel() for p in wide.parameters())
    size = train_superresolution.export(wide, args.output)
    print(f"wrote {args.output} ({size} bytes, {before} -> {after} parameters)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
