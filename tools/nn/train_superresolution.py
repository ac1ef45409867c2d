#!/usr/bin/env python3
"""Trains the x3 luma super-resolution network and writes it as superresolution.nn.

The network is a chain of valid convolutions with ReLU between them, its last one giving 9
values a source pixel, and a pixel shuffle by 3: input a square tile of luma / 255, output the
tripled square of luma / 255. --shape chooses the convolutions of a new network (the first
shipped one: 5x5 1->64, 3x3 64->64, 64->32, 32->9), --skip adds the bilinear x3 enlargement of
the source as a linear 3x3 convolution that trains too (the chain then learns what it misses);
the file carries the shape, which the program reads from it (nn/FloatConvChain.h). Training
pairs come from the training pictures (trainingdata.py), each also reduced to three quarters and
to a half for more kinds of detail: the luma of a picture reduced to a third by antialiased
bicubic resampling (the reduction the usual x3 benchmarks use), and the luma of the picture
itself. The program runs tiles with a margin of source pixels around the part it keeps
(SuperResolution.cpp), so the loss counts only a crop's centre: the pixels whose every tap lies
inside the crop. Every 1000 steps (--every) the held-out pictures give the x3 luma PSNR (border
3) beside bicubic enlargement, and only a network that raised it is written.

Usage: train_superresolution.py OUTPUT.nn [--steps N | --minutes M] [--shape S --skip | --resume F]
"""
import argparse
import copy
import glob
import os
import shutil
import sys
import tempfile
import time

import numpy as np
import torch

import drawnpages
import nnfile
import trainingdata


class Chain(torch.nn.Module):
    """Valid convolutions, as the program runs them: a tile of source pixels gives the tripled
    square of its centre, context pixels in from each side, so nothing is spent on edges the loss
    would not count. ReLU after every convolution but the last; with a skip, a linear 3 x 3
    convolution of the source (started as the bilinear x3 enlargement) is added to the last
    one's output, so the chain learns only what that enlargement misses. Channel-last tensors
    take the fast convolutions of the CPU build (four to five times faster than the default
    layout here)."""

    def __init__(self, shape, skip):
        super().__init__()
        self.convs = torch.nn.ModuleList(torch.nn.Conv2d(i, o, k) for i, o, k in shape)
        self.context = sum(k // 2 for _, _, k in shape)
        self.skip = torch.nn.Conv2d(1, 9, 3) if skip else None
        if skip:
            # Channel 3 dy + dx is the source pixel's (dx, dy) third, a third of a pixel off
            # centre for 0 and 2.
            taps = np.array([[1 / 3, 2 / 3, 0], [0, 1, 0], [0, 2 / 3, 1 / 3]], np.float32)
            with torch.no_grad():
                self.skip.weight.copy_(torch.from_numpy(
                    np.einsum("ya,xb->yxab", taps, taps).reshape(9, 1, 3, 3)))
                self.skip.bias.zero_()

    def forward(self, x):
        y = x
        for i, conv in enumerate(self.convs):
            y = conv(y)
            if i + 1 < len(self.convs):
                y = torch.relu(y)
        if self.skip is not None:
            m = self.context - 1
            y = y + self.skip(x[:, :, m:x.shape[2] - m, m:x.shape[3] - m])
        return torch.nn.functional.pixel_shuffle(y, 3)


# The network the program shipped first: 5 x 5 1->64, 3 x 3 64->64, 64->32, 32->9, no skip.
OLD_SHAPE = [(1, 64, 5), (64, 64, 3), (64, 32, 3), (32, 9, 3)]


def parse_shape(text):
    """"32x5,32x3*6,9x3": output channels x kernel (* repeats) of each convolution in turn."""
    shape, channels = [], 1
    for part in text.split(","):
        layer, _, repeats = part.partition("*")
        out, kernel = (int(v) for v in layer.split("x"))
        for _ in range(int(repeats or 1)):
            shape.append((channels, out, kernel))
            channels = out
    return shape


def make_model(shape=OLD_SHAPE, skip=False):
    return Chain(shape, skip).to(memory_format=torch.channels_last)


def load_model(path):
    """The network of a file nnfile.py wrote, its shape read from the file."""
    layers, skip = nnfile.read_chain(path)
    shape, channels = [], 1
    for neurons in layers:
        kernel = int(round((len(neurons[0]["weights"]) / channels) ** 0.5))
        shape.append((channels, len(neurons), kernel))
        channels = len(neurons)
    model = make_model(shape, skip is not None)
    for conv, neurons in zip(list(model.convs) + ([model.skip] if skip else []),
                             layers + ([skip] if skip else [])):
        with torch.no_grad():
            conv.weight.copy_(torch.tensor(np.stack([n["weights"] for n in neurons])
                                           .reshape(conv.weight.shape)))
            conv.bias.copy_(torch.tensor([n["bias"] for n in neurons]))
    return model


def pair(rgb):
    h, w = rgb.shape[0] // 3 * 3, rgb.shape[1] // 3 * 3
    rgb = rgb[:h, :w]
    return (trainingdata.video_luma(trainingdata.bicubic_down3(rgb)).astype(np.float32) / 255.0,
            trainingdata.video_luma(rgb).astype(np.float32) / 255.0)


def pairs(images, size, context, scales=(1.0, 0.75, 0.5)):
    out = []
    for name, rgb in images:
        for scale in scales:
            scaled = rgb if scale == 1.0 else trainingdata.bicubic_resize(rgb, scale)
            if min(scaled.shape[:2]) >= 3 * (size + 2 * context):
                out.append(pair(scaled))
    return out


def batch(data, rng, count, size, context, drawn=(), drawn_share=0.0):
    """count crops of size + 2 * context source pixels and the 3 * size target pixels of their
    centres, each from the drawn pages with the chance drawn_share."""
    lows, highs = [], []
    whole = size + 2 * context
    for _ in range(count):
        pool = drawn if drawn and rng.random() < drawn_share else data
        low, high = pool[rng.integers(len(pool))]
        y = rng.integers(0, low.shape[0] - whole + 1)
        x = rng.integers(0, low.shape[1] - whole + 1)
        lo = low[y:y + whole, x:x + whole]
        Y, X = 3 * (y + context), 3 * (x + context)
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
        t = torch.nn.functional.pad(t, (model.context,) * 4, mode="replicate")
        return model(t.contiguous(memory_format=torch.channels_last))[0, 0].contiguous().numpy()


def studio_luma(rgb):
    """The exact studio-range luma the quality benchmark measures, not rounded."""
    rgb = rgb.astype(np.float64)
    return 16 + (65.481 * rgb[..., 0] + 128.553 * rgb[..., 1] + 24.966 * rgb[..., 2]) / 255


def _widen_taps(out, size):
    """The program's two-tap enlargement of size samples to out (image/geometry/
    LinearResampleKernel.cpp): for each output sample the source index and the weight in 256ths
    of the next source sample, from the same error-term walk."""
    L, A = out - 1, size - 1
    index, weight = np.zeros(out, np.int64), np.zeros(out, np.int64)
    e, p, j = 2 * A - L, 0, 0
    for position in range(1, L + 1):
        if e < 0:
            p += 1
            e += 2 * A
            continue
        j = min(j + 1, A)
        index[position] = j
        for k in range(1, p + 1):
            index[position - p - 1 + k] = j - 1
            weight[position - p - 1 + k] = k * (255 // (p + 1))
        p = 0
        e += 2 * A - 2 * L
    index[L - p + 1:] = A
    return index, weight


def program_enlarge(rgb, scale=3):
    """rgb enlarged by scale as the program's smooth resampler does it, rows after columns."""
    index, weight = _widen_taps(scale * rgb.shape[1], rgb.shape[1])
    a = rgb.astype(np.int64)
    nxt = np.minimum(index + 1, rgb.shape[1] - 1)
    rows = (a[:, index] * (256 - weight[None, :, None]) + a[:, nxt] * weight[None, :, None]) >> 8
    index, weight = _widen_taps(scale * rgb.shape[0], rgb.shape[0])
    nxt = np.minimum(index + 1, rgb.shape[0] - 1)
    return (rows[index] * (256 - weight[:, None, None]) + rows[nxt] * weight[:, None, None]) >> 8


def shown_rgb(luma, low_rgb):
    """The RGB picture the program makes of an enlarged luma plane: the chroma of its own x3
    enlargement of the colour picture, averaged over 2 x 2 pixels, joined to that luma in its
    fixed-point video-range arithmetic (image/conversions/YUVMath.h)."""
    big = program_enlarge(low_rgb)
    h, w = big.shape[:2]
    # An odd last row or column makes a group of its own (the same chroma as repeating it).
    big = np.pad(big, ((0, h % 2), (0, w % 2), (0, 0)), mode="edge")
    sums = big.reshape(big.shape[0] // 2, 2, big.shape[1] // 2, 2, 3).sum(axis=(1, 3))
    r, g, b = sums[..., 0], sums[..., 1], sums[..., 2]
    # Chroma less 128, as the conversion back takes it.
    cb = np.repeat(np.repeat((450 * b - 152 * r - 298 * g + 2047) >> 12, 2, axis=0), 2, axis=1)[:h, :w]
    cr = np.repeat(np.repeat((450 * r - 377 * g - 73 * b + 2047) >> 12, 2, axis=0), 2, axis=1)[:h, :w]
    y = 1192 * (luma.astype(np.int64) - 16) + 512
    return np.stack([np.clip((y + 1634 * cr) >> 10, 0, 255),
                     np.clip((y - 832 * cr - 401 * cb) >> 10, 0, 255),
                     np.clip((y + 2066 * cb) >> 10, 0, 255)], axis=2)


def held_out_pair(rgb):
    """A held-out picture as the quality benchmark sees it: its bicubic third, and its own
    unrounded studio luma, which the program's output is measured against."""
    h, w = rgb.shape[0] // 3 * 3, rgb.shape[1] // 3 * 3
    rgb = rgb[:h, :w]
    return trainingdata.bicubic_down3(rgb), studio_luma(rgb)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    return np.frombuffer(data, np.uint8, width * height * 3, at + 1).reshape(height, width, 3)


def folder_pairs(folder):
    """The pictures make_held_out.py wrote into folder: each NAME-x3.ppm with its NAME.ppm."""
    return [(read_ppm(path), studio_luma(read_ppm(path[:-len("-x3.ppm")] + ".ppm")))
            for path in sorted(glob.glob(os.path.join(folder, "*-x3.ppm")))]


def psnr(a, b, border=3):
    d = (a - b)[border:-border, border:-border].astype(np.float64)
    return 10 * np.log10(255.0 ** 2 / np.mean(d * d))


def evaluate_all(model, sets):
    """Each set's figures, and the mean of the sets' figures that chooses among checkpoints."""
    figures = [evaluate(model, pictures) for _, pictures in sets]
    return figures, float(np.mean([ours for ours, _, _ in figures]))


def describe(sets, figures):
    """Each set's means, and a small set's pictures one by one."""
    return "; ".join(f"{name}: network {ours:.3f} dB, bicubic {cubic:.3f} dB"
                     + (" (" + " ".join(f"{v:.2f}" for v in each) + ")" if len(each) <= 6 else "")
                     for (name, _), (ours, cubic, each) in zip(sets, figures))


def evaluate(model, held_out):
    """Mean x3 luma PSNR (border 3) of the network and of bicubic enlargement, output rounded, as
    the quality benchmark measures it (its bicubic enlargement is another program's, so that
    figure differs a little), and the network's figure of each picture."""
    ours, bicubic = [], []
    for low_rgb, truth in held_out:
        low = trainingdata.video_luma(low_rgb).astype(np.float32) / 255.0
        out = np.clip(np.floor(enlarge(model, low) * 255 + 0.5), 0, 255)
        shown = shown_rgb(out, low_rgb)
        h, w = min(shown.shape[0], truth.shape[0]), min(shown.shape[1], truth.shape[1])
        ours.append(psnr(studio_luma(shown)[:h, :w], truth[:h, :w]))
        cubic = torch.nn.functional.interpolate(torch.from_numpy(low)[None, None].double(),
                                                scale_factor=3, mode="bicubic", align_corners=False)
        cubic = np.clip(np.floor(cubic[0, 0].numpy() * 255 + 0.5), 0, 255)
        bicubic.append(psnr(studio_luma(shown_rgb(cubic, low_rgb))[:h, :w], truth[:h, :w]))
    return float(np.mean(ours)), float(np.mean(bicubic)), ours


def export(model, path):
    def weights(c):
        return c.weight.detach().double().numpy(), c.bias.detach().double().numpy()

    layers = [nnfile.conv_layer(*weights(c)) for c in model.convs]
    if model.skip is not None:
        layers.append(nnfile.skip_layer(nnfile.conv_layer(*weights(model.skip))))
    layers.append(nnfile.empty_layer())  # the pixel shuffle
    return nnfile.write(path, layers)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--steps", type=int, default=3000)
    parser.add_argument("--batch", type=int, default=16)
    parser.add_argument("--size", type=int, default=36, help="counted source pixels of a crop")
    parser.add_argument("--evaluate", action="store_true", help="only print the held-out figures")
    parser.add_argument("--pictures", help="a folder make_held_out.py wrote, to measure instead of "
                                           "the held-out photographs")
    parser.add_argument("--check", action="append", default=[],
                        help="another folder make_held_out.py wrote, measured beside the first set; "
                             "a checkpoint is written when the mean of the sets' figures rises")
    parser.add_argument("--keep", action="store_true",
                        help="also write every checkpoint measured, as OUTPUT-STEP.nn, to average or "
                             "compare them afterwards")
    parser.add_argument("--drawn", type=float, default=0.0,
                        help="share of crops from drawn pages of text and line art (drawnpages.py)")
    # The machine is shared: one thread each trains faster than three fighting for cores.
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--workers", type=int, default=1,
                        help="processes training together, each on --batch crops a step")
    parser.add_argument("--resume", help="a network file to start from (its shape too)")
    parser.add_argument("--teacher", help="a network file whose output the network learns too "
                                          "(distillation: a smaller chain learns a larger one)")
    parser.add_argument("--teacher-share", type=float, default=0.5,
                        help="share of the teacher's output in each target, the rest the picture's")
    parser.add_argument("--shape", default="64x5,64x3,32x3,9x3",
                        help="a new network's convolutions: output channels x kernel, * repeats")
    parser.add_argument("--skip", action="store_true",
                        help="a new network predicts what the bilinear enlargement misses")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--clip", type=float, default=0.1, help="largest gradient norm")
    parser.add_argument("--mse", action="store_true", help="mean squared error (PSNR) loss")
    parser.add_argument("--mse-from", type=float, default=1.0,
                        help="share of the run after which the loss is the squared error: the "
                             "absolute error learns edges faster, the squared one is what PSNR "
                             "counts")
    parser.add_argument("--warmup", type=float, default=0.02,
                        help="share of the run over which the learning rate rises")
    parser.add_argument("--every", type=int, default=1000, help="steps between held-out checks")
    parser.add_argument("--minutes", type=float,
                        help="train this long instead of --steps, the learning rate falling with "
                             "the time spent (on a shared machine the steps per minute vary)")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    if args.pictures:
        sets = [(os.path.basename(os.path.normpath(args.pictures)), folder_pairs(args.pictures))]
    else:
        sets = [("held out", [held_out_pair(trainingdata._reduce(rgb, 480))
                              for _, rgb in trainingdata.held_out_images()])]
    sets += [(os.path.basename(os.path.normpath(f)), folder_pairs(f)) for f in args.check]
    if args.resume:
        model = load_model(args.resume)
    else:
        model = make_model(parse_shape(args.shape), args.skip)
    print(f"context {model.context}, {sum(p.numel() for p in model.parameters())} parameters",
          flush=True)
    if args.evaluate:
        print(describe(sets, evaluate_all(model, sets)[0]))
        return 0
    best = 0.0
    if args.resume:
        figures, best = evaluate_all(model, sets)
        print(f"at the start: {describe(sets, figures)}", flush=True)
    # Each worker computes the gradient of crops of its own and all take the step of their mean,
    # so every copy of the network stays the same: on a machine shared with other work,
    # single-threaded processes that meet once a step keep their cores busy where the threads of
    # one process would wait for each other at every operation.
    rendezvous = tempfile.mkdtemp(prefix="qv-sr-train-")
    context = torch.multiprocessing.get_context("spawn")
    workers = [context.Process(target=train, args=(rank, args, model, rendezvous))
               for rank in range(1, args.workers)]
    for w in workers:
        w.start()
    try:
        train(0, args, model, rendezvous, sets, best)
    finally:
        for w in workers:
            w.join()
        shutil.rmtree(rendezvous, ignore_errors=True)
    return 0


def train(rank, args, model, rendezvous, sets=None, best=0.0):
    """One worker's part of the run, until the time or the steps are spent; worker 0 decides
    where the run stands and checks the held-out pictures every args.every steps."""
    torch.set_num_threads(args.threads)
    torch.manual_seed(7 + rank)
    rng = np.random.default_rng(7 + rank)
    together = args.workers > 1
    if together:
        # The network came through shared memory: each worker steps a copy of its own.
        model = copy.deepcopy(model)
        torch.distributed.init_process_group(
            "gloo", init_method="file://" + os.path.join(rendezvous, "group"), rank=rank,
            world_size=args.workers)
    teacher = load_model(args.teacher) if args.teacher else None
    # The crops carry the wider of the two contexts; the network reads their middle.
    context = max(model.context, teacher.context) if teacher else model.context
    trim = context - model.context
    data = pairs(trainingdata.training_images(), args.size, context)
    drawn = pairs(drawnpages.drawn_images(), args.size, context) if args.drawn > 0 else []
    if rank == 0:
        print(f"{len(data)} training pictures, {len(drawn)} drawn, {args.workers} workers",
              flush=True)
    parameters = list(model.parameters())
    optimiser = torch.optim.Adam(parameters, lr=args.lr)
    start = time.time()
    step = 0
    while True:
        done = (time.time() - start) / (60 * args.minutes) if args.minutes else step / args.steps
        if together:
            # Worker 0's clock rules, so every copy takes the same learning rate.
            shared = torch.tensor([done], dtype=torch.float64)
            torch.distributed.broadcast(shared, 0)
            done = float(shared[0])
        over = done >= 1
        if rank == 0 and (step % args.every == 0 and step > 0 or over):
            figures, score = evaluate_all(model, sets)
            print(f"step {step} {describe(sets, figures)}", flush=True)
            if args.keep:
                export(model, f"{os.path.splitext(args.output)[0]}-{step}.nn")
            # Only a network better on the held-out pictures replaces the last one written.
            if score > best:
                best = score
                size = export(model, args.output)
                print(f"wrote {args.output} ({size} bytes)", flush=True)
        if over:
            break
        # The optimiser starts without moments: a short rise keeps its first steps from throwing a
        # trained network off.
        warm = min(1.0, done / args.warmup) if args.warmup > 0 else 1.0
        for group in optimiser.param_groups:
            group["lr"] = args.lr * warm * 0.5 * (1 + np.cos(np.pi * done))
        low, high = batch(data, rng, args.batch, args.size, context, drawn, args.drawn)
        if teacher is not None:
            with torch.no_grad():
                high = (1 - args.teacher_share) * high + args.teacher_share * teacher(low)
            if trim > 0:
                low = low[:, :, trim:-trim, trim:-trim].contiguous(
                    memory_format=torch.channels_last)
        out = model(low)
        mse = args.mse or done >= args.mse_from
        loss = (torch.nn.functional.mse_loss if mse else torch.nn.functional.l1_loss)(out, high)
        optimiser.zero_grad()
        loss.backward()
        if together:
            grads = torch.cat([p.grad.reshape(-1) for p in parameters])
            torch.distributed.all_reduce(grads)
            grads /= args.workers
            at = 0
            for p in parameters:
                p.grad.copy_(grads[at:at + p.numel()].view_as(p.grad))
                at += p.numel()
        # A rare crop of extreme contrast must not throw the network off.
        torch.nn.utils.clip_grad_norm_(parameters, args.clip)
        optimiser.step()
        step += 1
        if rank == 0 and step % 100 == 0:
            print(f"step {step} loss {loss.item():.6f} lr {optimiser.param_groups[0]['lr']:.2e} "
                  f"{'L2' if mse else 'L1'} {time.time() - start:.0f} s", flush=True)
    if together:
        torch.distributed.destroy_process_group()


if __name__ == "__main__":
    sys.exit(main())
