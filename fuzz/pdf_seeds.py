#!/usr/bin/env python3
"""Writes the seed corpora of the PDF fuzz targets (fuzz/corpus/pdf_*): small files of the kinds
the tests build (classic tables, updates, cross-reference and object streams, hybrid files,
damaged files) and qpdf's rewrites of them (object streams, linearised, encrypted). Run it from
anywhere; qpdf is used when installed."""
import base64
import os
import shutil
import subprocess
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


class Builder:
    def __init__(self, version="1.7"):
        self.out = bytearray(b"%PDF-" + version.encode() + b"\n%\xe2\xe3\xcf\xd3\n")
        self.offsets = {}

    def obj(self, number, body, generation=0):
        self.offsets[(number, generation)] = len(self.out)
        if isinstance(body, str):
            body = body.encode("latin-1")
        self.out += b"%d %d obj\n" % (number, generation) + body + b"\nendobj\n"

    def stream(self, number, entries, data, generation=0):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.obj(number, b"<< " + entries.encode() + b" /Length %d >>\nstream\n" % len(data) +
                 data + b"\nendstream", generation)

    def objstm(self, number, objects):
        table, bodies = b"", b""
        for n, body in objects:
            table += b"%d %d " % (n, len(bodies))
            bodies += body.encode() + b"\n"
        self.stream(number, "/Type /ObjStm /N %d /First %d /Filter /FlateDecode" %
                    (len(objects), len(table)), zlib.compress(table + bodies, 9))

    def classic(self, trailer, prev=None):
        at = len(self.out)
        highest = max(n for n, _ in self.offsets)
        self.out += b"xref\n0 %d\n0000000000 65535 f \n" % (highest + 1)
        for n in range(1, highest + 1):
            o = self.offsets.get((n, 0))
            self.out += b"%010d 00000 n \n" % o if o is not None else b"0000000000 65535 f \n"
        self.out += b"trailer\n<< /Size %d %s" % (highest + 1, trailer.encode())
        if prev is not None:
            self.out += b" /Prev %d" % prev
        self.out += b" >>\nstartxref\n%d\n%%%%EOF\n" % at
        return at

    def xrefstream(self, number, rows, entries):
        data, index = b"", b""
        for n, kind, f2, f3 in rows:
            index += b"%d 1 " % n
            data += bytes([kind]) + f2.to_bytes(4, "big") + f3.to_bytes(2, "big")
        at = len(self.out)
        self.stream(number, "/Type /XRef /Size %d /W [1 4 2] /Index [%s] /Filter /FlateDecode %s"
                    % (max(r[0] for r in rows) + 2, index.decode(), entries),
                    zlib.compress(data, 9))
        self.out += b"startxref\n%d\n%%%%EOF\n" % self.offsets[(number, 0)]
        return at

    def bytes(self):
        return bytes(self.out)


CONTENT = "0 0 1 rg 5 5 20 20 re f BT /F1 12 Tf 10 30 Td (Hi) Tj ET"


def one_page(b, page_entries):
    """Catalog 1, pages 2 and page 3 with the given entries."""
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
    b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    b.obj(3, "<< /Type /Page /Parent 2 0 R " + page_entries + " /MediaBox [0 0 60 40] >>")


def base_document():
    b = Builder("1.4")
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Names << /Dests 11 0 R >>"
             " /AcroForm << /Fields [12 0 R] >> /PageLabels << /Nums [0 << /S /r >>] >> >>")
    b.obj(2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /MediaBox [0 0 60 40] >>")
    b.obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >>"
             " /XObject << /Im 6 0 R >> >> /Annots [12 0 R] >>")
    b.stream(4, "/Filter /FlateDecode", zlib.compress((CONTENT + " q 8 0 0 8 30 5 cm /Im Do Q")
                                                      .encode()))
    b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    rows = b"".join(b"\x00" + bytes((x * 32, y * 32, 128)) * 1 for y in range(8) for x in range(8))
    b.stream(6, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8"
                " /ColorSpace /DeviceRGB /Filter /FlateDecode /DecodeParms"
                " << /Predictor 15 /Colors 3 /Columns 8 >>", zlib.compress(rows))
    b.obj(7, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>")
    b.stream(8, "", "1 0 0 rg 30 10 20 20 re f")
    b.obj(9, "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>")
    b.obj(10, "<< /Title (Intro) /Parent 9 0 R /Dest [3 0 R /Fit] >>")
    b.obj(11, "<< /Names [(intro) [7 0 R /Fit]] >>")
    b.obj(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /V (v) /Rect [1 1 9 9] /P 3 0 R >>")
    b.obj(13, "<< /Title (Seed) /Producer <FEFF0041> >>")
    b.classic("/Root 1 0 R /Info 13 0 R")
    return b.bytes()


def documents():
    docs = {"classic.pdf": base_document()}
    # An update that replaces a content stream and frees an object.
    b = Builder()
    one_page(b, "/Contents 4 0 R /Resources 5 0 R")
    b.stream(4, "", "/G gs " + CONTENT)
    b.obj(5, "<< /ExtGState << /G << /ca 0.5 >> >> >>")
    first = b.classic("/Root 1 0 R")
    b.stream(4, "", "0 1 0 rg 1 1 9 9 re f")
    at = len(b.out)
    b.out += (b"xref\n4 2\n%010d 00000 n \n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R"
              b" /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (b.offsets[(4, 0)], first, at))
    docs["update.pdf"] = b.bytes()
    # Object and cross-reference streams, with a stream section over a classic one.
    b = Builder()
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
    b.objstm(10, [(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
                  (3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>")])
    b.stream(4, "", CONTENT)
    b.xrefstream(11, [(1, 1, b.offsets[(1, 0)], 0), (2, 2, 10, 0), (3, 2, 10, 1),
                      (4, 1, b.offsets[(4, 0)], 0), (10, 1, b.offsets[(10, 0)], 0)],
                 "/Root 1 0 R")
    docs["xrefstream.pdf"] = b.bytes()
    # A hybrid file: the table frees the compressed object, XRefStm lists it.
    b = Builder()
    one_page(b, "/Contents 4 0 R /Resources 5 0 R")
    b.stream(4, "", "/G gs " + CONTENT)
    b.objstm(6, [(5, "<< /ExtGState << /G << /ca 0.5 >> >> >>")])
    b.stream(7, "/Type /XRef /Size 8 /W [1 4 2] /Index [5 1] /Filter /FlateDecode",
             zlib.compress(b"\x02\x00\x00\x00\x06\x00\x00"))
    at = len(b.out)
    b.out += b"xref\n0 8\n0000000000 65535 f \n"
    for n in range(1, 8):
        b.out += (b"0000000000 00001 f \n" if n == 5 else b"%010d 00000 n \n" % b.offsets[(n, 0)])
    b.out += b"trailer\n<< /Size 8 /Root 1 0 R /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        b.offsets[(7, 0)], at)
    docs["hybrid.pdf"] = b.bytes()
    # Damaged: no startxref, two generations of one number, a wrong Length, a stray keyword.
    b = Builder()
    one_page(b, "/BaseFont /Arial Bold /Contents 5 1 R /Resources << /ExtGState << /G 5 0 R >> >>")
    b.obj(5, "<< /ca 0.5 >>")
    b.obj(5, b"<< /Length 3 >>\nstream\n/G gs " + CONTENT.encode() + b"\nendstream", 1)
    b.out += b"trailer\n<< /Root 1 0 R >>\n%%EOF\n"
    docs["repaired.pdf"] = b.bytes()
    # Pages written into Kids, one listed twice, a Count above the pages.
    b = Builder()
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
    b.obj(2, "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 60 40] /Contents 4 0 R >>"
             " 3 0 R 3 0 R] /Count 5 >>")
    b.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] /Contents 4 0 R >>")
    b.stream(4, "", CONTENT)
    b.classic("/Root 1 0 R")
    docs["kids.pdf"] = b.bytes()
    return docs


def qpdf_variants(docs):
    qpdf = shutil.which("qpdf", path="/usr/bin:/bin")
    if not qpdf:
        return {}
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.pdf")
        with open(source, "wb") as f:
            f.write(docs["classic.pdf"])
        for name, options in [("qpdf-objstm.pdf", ["--object-streams=generate"]),
                              ("qpdf-linearized.pdf", ["--linearize"]),
                              ("qpdf-rc4.pdf", ["--allow-weak-crypto", "--encrypt", "", "o", "40",
                                                "--"]),
                              ("qpdf-aes.pdf", ["--object-streams=generate", "--encrypt", "", "o",
                                                "128", "--use-aes=y", "--"])]:
            target = os.path.join(tmp, name)
            # Fixed identifiers and vectors, so that the seeds come out the same every time.
            subprocess.run([qpdf, "--static-id", "--static-aes-iv"] + options + [source, target],
                           check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if os.path.exists(target):
                with open(target, "rb") as f:
                    out[name] = f.read()
    return out


def parser_seeds():
    return {
        "dict.txt": b"<< /Type /Page /A 1 0 R /B [1 2.5 -3 (s\\(t\\)) <414243> /N#20x /M#4] "
                    b"/C << /D true /E null >> /F /Arial Bold /G 4294967292 >>",
        "object.txt": b"12 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj",
        "empty-stream.txt": b"3 0 obj << /Length 0 >> stream\nendstream endobj",
        "array.txt": b"[1 0 R [2 [3 [4]]] {1 2 add} (\\101\\n) %comment\n /x#41 +5 .5 -.5]",
        "strings.txt": b"(nested (parens) and \\\\ backslash \\\r\n line) <48 65 6C 6c 6F>",
    }


def filter_seeds():
    def runlength(data):
        out = bytearray()
        for i in range(0, len(data), 100):
            chunk = data[i:i + 100]
            out += bytes([len(chunk) - 1]) + chunk
        return bytes(out + b"\x80")
    text = (CONTENT * 4).encode()
    packed = zlib.compress(text)
    png = zlib.compress(b"".join(b"\x02" + bytes(range(i, i + 12)) for i in range(10)))
    return {
        "flate": bytes([0]) + packed,
        "hex": bytes([3]) + packed.hex().encode() + b">",
        "a85": bytes([4]) + base64.a85encode(text, adobe=True)[2:],
        "runlength": bytes([5]) + runlength(text),
        "png-predictor": bytes([6]) + png,
        "hex-flate": bytes([11]) + packed.hex().encode() + b">",
        "flate-flate": bytes([13]) + zlib.compress(packed),
        "flate-runlength": bytes([14]) + zlib.compress(runlength(text)),
    }


def zeros_as_zlib(copies):
    """A zlib stream of 1 + 258 * copies zero bytes written without compressing them: one
    block of fixed codes, a literal 0, then copies of 258 bytes at distance 1."""
    bits, count, out = 0, 0, bytearray(b"\x78\x01")
    def put(value, n):
        nonlocal bits, count
        for i in range(n):
            bits |= ((value >> i) & 1) << count
            count += 1
            if count == 8:
                out.append(bits)
                bits, count = 0, 0
    def code(value, n):
        for i in range(n - 1, -1, -1):
            put((value >> i) & 1, 1)
    put(1, 1)
    put(1, 2)
    code(0x30, 8)
    # 13 bits a copy: 8 copies fill 13 bytes, which repeat.
    unit_start = len(out)
    for _ in range(8):
        code(0xC5, 8)
        code(0, 5)
    unit = bytes(out[unit_start:])
    assert count == 3  # the 3 header bits plus 8 literal bits plus 104 bits of copies
    del out[unit_start:]
    # Rebuild with whole units: the bit offset of every unit is the same.
    for _ in range(copies // 8):
        out += unit
    for _ in range(copies % 8):
        code(0xC5, 8)
        code(0, 5)
    code(0, 7)
    if count:
        out.append(bits)
    total = 1 + 258 * (copies // 8 * 8 + copies % 8)
    out += (((total % 65521) << 16) | 1).to_bytes(4, "big")
    return bytes(out)


def crashers():
    """Issue reproducers: a document of a few kilobytes whose three streams, each through Flate
    twice, decode to hundreds of megabytes each (the document's decode budget ends them)."""
    bomb = zlib.compress(zeros_as_zlib((300 << 20) // 258), 9)
    b = Builder()
    one_page(b, "/Contents [4 0 R 5 0 R 6 0 R]")
    for n in (4, 5, 6):
        b.stream(n, "/Filter [/FlateDecode /FlateDecode]", bomb)
    b.classic("/Root 1 0 R")
    return {"three-double-flate-streams.pdf": b.bytes()}


def write(target, files, root=ROOT):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    docs = documents()
    docs.update(qpdf_variants(docs))
    write("pdf_document", docs)
    write("pdf_rewrite", docs)
    write("pdf_parser", parser_seeds())
    write("pdf_filters", filter_seeds())
    write("pdf_document", crashers(), os.path.join(os.path.dirname(ROOT), "crashers"))


if __name__ == "__main__":
    main()
