#!/usr/bin/env python3
"""Writes the weighted mean of super-resolution networks of one shape (their weights averaged
parameter by parameter), e.g. checkpoints of one run or runs refined from one network, which
lie in one basin, so that their mean is often better than each.

Usage: average_networks.py OUTPUT.nn IN.nn... [--weights W1,W2,...]
Measure the result with train_superresolution.py --evaluate --resume OUTPUT.nn."""
import argparse
import sys

import torch

import train_superresolution


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--weights", help="comma-separated shares of the inputs (default equal)")
    args = parser.parse_args()
    weights = ([float(w) for w in args.weights.split(",")] if args.weights
               else [1.0] * len(args.inputs))
    if len(weights) != len(args.inputs) or sum(weights) <= 0:
        parser.error("one positive share per input")
    models = [train_superresolution.load_model(path) for path in args.inputs]
    shapes = [[p.shape for p in m.parameters()] for m in models]
    if any(s != shapes[0] for s in shapes):
        parser.error("the networks differ in shape")
    total = sum(weights)
    mean = models[0]
    with torch.no_grad():
        for parameters in zip(*(m.parameters() for m in models)):
            parameters[0].copy_(sum(w / total * p for w, p in zip(weights, parameters)))
    size = train_superresolution.export(mean, args.output)
    print(f"wrote {args.output} ({size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
