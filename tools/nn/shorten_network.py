#!/usr/bin/env python3
"""Writes a super-resolution network without some of its middle convolutions, to refine a
cheaper chain from a trained one: the layers deepen_network.py added and refining left close to
passing their channels through (their centre tap near 1) cost the most and change the least.

Each convolution left out must keep its channel count (3 x 3 32 -> 32 between others), so the
next one reads what it read before. Without --drop it leaves out those closest to a pass-through.

Usage: shorten_network.py IN.nn OUT.nn [--drop N ...] [--count C]
Measure the result with train_superresolution.py --evaluate --resume OUT.nn."""
import argparse
import sys

import torch

import train_superresolution


def distance_from_identity(conv):
    """How far a convolution is from passing its channels through, relative to its weights."""
    weight = conv.weight.detach()
    identity = torch.zeros_like(weight)
    k = weight.shape[2]
    identity[range(weight.shape[0]), range(weight.shape[0]), k // 2, k // 2] = 1
    return float((weight - identity).norm() / weight.norm())


def shortened(model, drop):
    """model without its convolutions numbered (from 1) in drop."""
    kept = [c for i, c in enumerate(model.convs, 1) if i not in drop]
    shape = [(c.in_channels, c.out_channels, c.kernel_size[0]) for c in kept]
    shorter = train_superresolution.make_model(shape, model.skip is not None)
    with torch.no_grad():
        for conv, source in zip(shorter.convs, kept):
            conv.load_state_dict(source.state_dict())
        if model.skip is not None:
            shorter.skip.load_state_dict(model.skip.state_dict())
    return shorter.to(memory_format=torch.channels_last)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--drop", type=int, nargs="*", default=[],
                        help="convolutions (from 1) to leave out")
    parser.add_argument("--count", type=int, default=1,
                        help="without --drop: how many of those closest to a pass-through")
    args = parser.parse_args()
    model = train_superresolution.load_model(args.input)
    convs = list(model.convs)
    # Only a middle convolution of as many outputs as inputs can go: the chain still joins.
    removable = [i for i, c in enumerate(convs, 1)
                 if 1 < i < len(convs) and c.in_channels == c.out_channels]
    for i in removable:
        print(f"convolution {i}: {distance_from_identity(convs[i - 1]):.3f} from a pass-through")
    drop = set(args.drop) if args.drop else set(
        sorted(removable, key=lambda i: distance_from_identity(convs[i - 1]))[:args.count])
    if not drop <= set(removable):
        parser.error(f"only convolutions {removable} keep their channel count")
    print(f"leaving out {sorted(drop)}")
    size = train_superresolution.export(shortened(model, drop), args.output)
    print(f"wrote {args.output} ({size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
