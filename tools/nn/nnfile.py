"""Writer of the program's chunked network files ("lsdf", kind 45).

A file is a 12-byte header {magic "lsdf", version u16 = 1, kind u32 = 45, subversion u16 = 1},
one root chunk (tag 0, type 0) holding one layer chunk (2000) per layer in network order, and
the magic again as a trailer. A chunk is {tag u16, type u16, payload length u64} and its payload.
A super-resolution network may also hold one input-skip layer chunk (2002, neurons like a layer's):
a linear convolution of the network's input added to the last convolution's output.
Neurons (2001) hold their bias (1007, float), their weights (1006, doubles) and, for the
normalised kinds, running mean, running variance, scale and shift (1101..1104, floats).
"""
import struct

MAGIC = b"lsdf"
KIND = 45


def chunk(tag, kind, payload):
    return struct.pack("<HHQ", tag, kind, len(payload)) + payload


def float_chunk(tag, value):
    return chunk(tag, 4, struct.pack("<f", float(value)))


def neuron(weights, bias, norm=None):
    """weights: a flat sequence in the neuron's order ([channel][row][column]); norm: None or
    (mean, variance, scale, shift)."""
    import numpy as np

    w = np.ascontiguousarray(np.asarray(weights, dtype="<f8").ravel())
    body = float_chunk(1007, bias) + chunk(1006, 7, w.tobytes())
    if norm is not None:
        for tag, value in zip((1101, 1102, 1103, 1104), norm):
            body += float_chunk(tag, value)
    return chunk(2001, 0, body)


def conv_layer(weight, bias, norm=None):
    """weight: [out][in][k][k]; bias: [out]; norm: None or a list of per-neuron 4-tuples."""
    body = b""
    for i in range(weight.shape[0]):
        body += neuron(weight[i], bias[i], None if norm is None else norm[i])
    return chunk(2000, 0, body)


def sub_layer(conv_layer_chunk):
    """An inverted-residual block's sub-layer: the neurons of a layer chunk under tag 3000."""
    # The layer chunk's payload starts after its 12-byte header.
    return chunk(3000, 0, conv_layer_chunk[12:])


def block_layer(sub_layers):
    return chunk(2000, 0, b"".join(sub_layer(s) for s in sub_layers))


def skip_layer(conv_layer_chunk):
    """The input-skip layer: the neurons of a layer chunk under tag 2002."""
    return chunk(2002, 0, conv_layer_chunk[12:])


def empty_layer():
    return chunk(2000, 0, b"")


def network_file(layers):
    root = chunk(0, 0, b"".join(layers))
    return MAGIC + struct.pack("<HIH", 1, KIND, 1) + root + MAGIC


def write(path, layers):
    import os

    data = network_file(layers)
    temp = path + ".part"
    with open(temp, "wb") as f:
        f.write(data)
    os.chmod(temp, 0o644)
    os.replace(temp, path)
    return len(data)


def read_layers(path):
    """The layer chunks of a network file: for each layer a list of neurons, each a dict with
    "bias", "weights" (numpy doubles) and, when present, "norm" (mean, variance, scale, shift)."""
    return _read(path)[0]


def read_chain(path):
    """The layers that have neurons, and the input-skip layer's neurons (None without one)."""
    layers, skip = _read(path)
    return [layer for layer in layers if layer], skip


def _read(path):
    import numpy as np

    data = open(path, "rb").read()
    if data[:4] != MAGIC:
        raise ValueError("not a network file")

    def children(start, end):
        at = start
        while at + 12 <= end:
            tag, kind, length = struct.unpack_from("<HHQ", data, at)
            yield tag, kind, at + 12, at + 12 + length
            at += 12 + length

    def neuron_of(start, end):
        n = {"norm": [None] * 4}
        for tag, kind, s, e in children(start, end):
            if tag == 1007:
                n["bias"] = struct.unpack_from("<f", data, s)[0]
            elif tag == 1006:
                n["weights"] = np.frombuffer(data[s:e], dtype="<f8").copy()
            elif 1101 <= tag <= 1104:
                n["norm"][tag - 1101] = struct.unpack_from("<f", data, s)[0]
        return n

    _, _, root_start, root_end = next(children(12, len(data)))
    layers, skip = [], None
    for tag, kind, s, e in children(root_start, root_end):
        if tag in (2000, 2002):
            neurons = [neuron_of(ns, ne) for t, _, ns, ne in children(s, e) if t == 2001]
            if tag == 2000:
                layers.append(neurons)
            else:
                skip = neurons
    return layers, skip
