#!/usr/bin/env python3
"""Writes a super-resolution network one convolution deeper that computes what the given one
does, so that refining it starts from that network's figures instead of from scratch.

The added k x k convolution passes each channel through unchanged (its centre tap 1, the rest
and its bias 0) and follows a ReLU, so its own ReLU changes nothing: its inputs are never
negative. It widens the context by k // 2, which the trainer and the program read from the file.

Usage: deepen_network.py IN.nn OUT.nn [--after N] [--kernel K]
Measure the result with train_superresolution.py --evaluate --resume OUT.nn."""
import argparse
import sys

import torch

import train_superresolution


def deepened(model, after, kernel):
    """model with an identity convolution inserted after its convolution number after (from 1)."""
    convs = list(model.convs)
    channels = convs[after - 1].out_channels
    shape = [(c.in_channels, c.out_channels, c.kernel_size[0]) for c in convs]
    shape.insert(after, (channels, channels, kernel))
    deeper = train_superresolution.make_model(shape, model.skip is not None)
    identity = torch.zeros(channels, channels, kernel, kernel)
    identity[range(channels), range(channels), kernel // 2, kernel // 2] = 1
    sources = ([c.state_dict() for c in convs[:after]]
               + [{"weight": identity, "bias": torch.zeros(channels)}]
               + [c.state_dict() for c in convs[after:]])
    with torch.no_grad():
        for conv, state in zip(deeper.convs, sources):
            conv.load_state_dict(state)
        if model.skip is not None:
            deeper.skip.load_state_dict(model.skip.state_dict())
    return deeper.to(memory_format=torch.channels_last)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--after", type=int, help="convolution (from 1) the new one follows; "
                                                  "default the middle of the chain")
    parser.add_argument("--kernel", type=int, default=3)
    args = parser.parse_args()
    model = train_superresolution.load_model(args.input)
    count = len(model.convs)
    after = args.after if args.after is not None else count // 2
    # The new convolution must read a ReLU's output: after any convolution but the last.
    if not 1 <= after < count or args.kernel < 1 or args.kernel % 2 == 0:
        parser.error(f"--after must be 1 to {count - 1} and --kernel odd")
    size = train_superresolution.export(deepened(model, after, args.kernel), args.output)
    print(f"wrote {args.output} ({size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
