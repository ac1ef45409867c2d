"""Hostile documents and pictures, and the program run over them as a user runs it, measured.

Used by bench_route_bounds.sh. Each fixture is made here, small: a PNG bomb (16384 x 16384 RGBA,
a gigabyte decoded, in about a megabyte), a PDF whose JBIG2 region keeps its decoder going, a
page with one path of many segments, and a tiling pattern that paints itself.
"""
import os
import signal
import struct
import subprocess
import time
import zlib

from bench_pdf_documents import pdf


def png_bomb(path, side=16384):
    raw = zlib.compressobj(9)
    row = b"\0" + b"\x80\x40\x20\xff" * side
    data = b"".join(raw.compress(row) for _ in range(side)) + raw.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", data) + chunk(b"IEND", b""))


def one_page(content, resources=b""):
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << " + resources +
                b" >> /Contents 4 0 R >>",
                b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"])


def looping_jbig2(side=40000):
    be32 = lambda v: struct.pack(">I", v)
    segment = lambda n, t, data: be32(n) + bytes([t, 0, 1]) + be32(len(data)) + data
    size = be32(side) * 2 + be32(0) * 2
    stream = (segment(0, 48, size + b"\0\0\0") +
              segment(1, 38, size + b"\0\0\x03\xff\xfd\xff\x02\xfe\xfe\xfe\0\0") + segment(2, 49, b""))
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                b"/BitsPerComponent 1 /Filter /JBIG2Decode /Length %d >>\nstream\n" % (side, side, len(stream)) +
                stream + b"\nendstream",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /XObject << /Im0 3 0 R >> >> "
                b"/Contents 5 0 R >>",
                b"<< /Length 32 >>\nstream\nq 200 0 0 200 50 50 cm /Im0 Do Q\nendstream"])


def huge_path(segments=50000):
    # One path of lines criss-crossing the page, stroked, and a form it names but lacks: the
    # platform renderer reports the missing form and hands the page on to our own, and stroking
    # the path is more work than a page is given to either.
    parts = [b"1 w 0 0 m"] + [b"%d %d l" % (i * 7919 % 600, i * 104729 % 600) for i in range(segments)]
    return one_page(b"\n".join(parts + [b"S /Missing Do"]))


def self_painting_pattern():
    cell = b"/Pattern cs /P0 scn 0 0 10 10 re f"
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Resources << /Pattern << /P0 5 0 R >> >> "
                b"/Contents 4 0 R >>",
                b"<< /Length 37 >>\nstream\n/Pattern cs /P0 scn 0 0 600 600 re f\nendstream",
                b"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 0.01 "
                b"/YStep 0.01 /Resources << /Pattern << /P0 5 0 R >> >> /Length %d >>\nstream\n" % len(cell) +
                cell + b"\nendstream"])


def make_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    if not os.path.exists(folder + "/bomb.png"):
        png_bomb(folder + "/bomb.png")
    for name, data in (("loop.pdf", looping_jbig2()), ("path.pdf", huge_path()),
                       ("pattern.pdf", self_painting_pattern())):
        with open(folder + "/" + name, "wb") as f:
            f.write(data)


def tree(root):
    """The processes below root (root included) and their resident sizes in bytes."""
    parents, sizes = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/statm" % entry) as f:
                sizes[int(entry)] = int(f.read().split()[1]) * 4096
            parents[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    found = {}
    for pid in sizes:
        p, seen = pid, 0
        while p in parents and seen < 64:
            if p == root:
                found[pid] = sizes[pid]
                break
            p, seen = parents[p], seen + 1
    return found


class Sampler:
    """The largest process and the largest sum of root's process tree, sampled every 20 ms."""

    def __init__(self, root):
        self.root, self.largest, self.whole = root, 0, 0

    def sample(self):
        sizes = tree(self.root)
        if sizes:
            self.largest = max(self.largest, max(sizes.values()))
            self.whole = max(self.whole, sum(sizes.values()))
        return sizes


def cpu_seconds(pid):
    """Processor time of pid and its reaped children, as far as /proc tells it."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        tick = os.sysconf("SC_CLK_TCK")
        return sum(int(v) for v in fields[11:15]) / tick
    except OSError:
        return 0.0


def run(args, env, done=None, limit=300, number=signal.SIGTERM):
    """Runs args; done(pid) says when the work is over for a run that does not end by itself,
    which is then ended with the signal number (SIGTERM). Returns (status, seconds, cpu seconds,
    largest, whole, seconds from the signal to the end or None)."""
    start = time.monotonic()
    process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=open(env["QV_ERR"], "wb"))
    sampler = Sampler(process.pid)
    cpu, term = 0.0, None
    while process.poll() is None and time.monotonic() - start < limit:
        sampler.sample()
        cpu = max(cpu, cpu_seconds(process.pid))
        if done and done(process.pid):
            cpu = max(cpu, cpu_seconds(process.pid))
            sent = time.monotonic()
            process.send_signal(number)
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
            term = time.monotonic() - sent
            break
        time.sleep(0.02)
    if process.poll() is None:
        process.kill()
    _, status, usage = os.wait4(process.pid, 0) if process.returncode is None else (0, 0, None)
    if usage:
        cpu = max(cpu, usage.ru_utime + usage.ru_stime)
    code = process.returncode if process.returncode is not None else os.waitstatus_to_exitcode(status)
    return code, time.monotonic() - start, cpu, sampler.largest, sampler.whole, term


def fresh_env(work, display):
    """A fresh home and private folders, as a new user's; the display for a window (None: none)."""
    for folder in ("home/.config", "out", "run"):
        os.makedirs(os.path.join(work, folder), exist_ok=True)
    os.chmod(os.path.join(work, "run"), 0o700)
    env = dict(os.environ, HOME=work + "/home", XDG_CONFIG_HOME=work + "/home/.config",
               XDG_CACHE_HOME=work + "/home/.cache", XDG_DATA_HOME=work + "/home/.local/share",
               XDG_STATE_HOME=work + "/home/.local/state", XDG_RUNTIME_DIR=work + "/run", QV_ERR=work + "/err")
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def window_done(work, env, fixture, state):
    """For a window that converts and stays open: done a second and a half after the output is
    whole or the page's line is on standard error; answers the resolution box a PDF asks."""
    def done(pid):
        if fixture.endswith(".pdf") and not state.get("answered"):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                                   capture_output=True, text=True).stdout.split()
            if len(found) > 1:
                subprocess.run(["xdotool", "windowfocus", "--sync", found[-1], "key", "Return"], env=env)
                state["answered"] = True
        names = os.listdir(work + "/out")
        whole = [f for f in names if not f.startswith(".")] and not [f for f in names if f.startswith(".qv-part")]
        with open(work + "/err", "rb") as f:
            said = b"page 1:" in f.read()
        if (whole or said) and state.get("t") is None:
            state["t"] = time.monotonic()
        return state.get("t") is not None and time.monotonic() - state["t"] > 1.5
    return done


def window_ids(env, pid, name=None):
    """The shown windows of pid (with the name when given, as xdotool matches it)."""
    args = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    if name:
        # Without --all, xdotool gives the windows that meet either condition: every window of pid.
        args += ["--all", "--name", name]
    return subprocess.run(args, env=env, capture_output=True, text=True).stdout.split()


def said_page(work):
    with open(work + "/err", "rb") as f:
        return b"page 1:" in f.read()


def idle_done(work, pid, state):
    """For the preview: done once the page's line is said, or the program's processes have used no
    processor time for two seconds after the first three."""
    def done(_):
        now, used = time.monotonic(), sum(cpu_seconds(p) for p in tree(pid))
        state.setdefault("start", now)
        if said_page(work):
            return True
        if used != state.get("used"):
            state["used"], state["since"] = used, now
        return now - state["start"] > 3 and now - state["since"] > 2
    return done


def said_pages(work):
    """How many page lines the run has said."""
    with open(work + "/err", "rb") as f:
        return f.read().count(b"page 1:")


def combine_done(work, env, state):
    """For Combine: opens File > Combine (by the mnemonics), takes the list as it is, names the
    document in the chooser; done when the document is whole, Combine's progress window has come
    and gone, or Combine said the page's line without showing one (a page the preview failed
    already fails at once); the preview of the listed file may say the line first."""
    document = work + "/out/combined.pdf"

    def open_combine():
        subprocess.run(["xdotool", "windowfocus", "--sync", state["main"]], env=env)
        subprocess.run(["xdotool", "key", "alt+i"], env=env)
        time.sleep(1)
        subprocess.run(["xdotool", "key", "c"], env=env)
        state["asked"] = time.monotonic()

    def take_list():
        subprocess.run(["xdotool", "windowfocus", "--sync", state["combine"]], env=env)
        subprocess.run(["xdotool", "key", "Return"], env=env)
        state["asked"] = time.monotonic()

    def done(pid):
        step = state.get("step", 0)
        shown = window_ids(env, pid) if step == 0 else []
        if step == 0 and shown:
            # A fresh home's welcome overlay goes with a click, then the window takes the keys.
            time.sleep(2)
            subprocess.run(["xdotool", "mousemove", "--window", shown[0], "300", "200", "click", "1"], env=env)
            time.sleep(1)
            state["main"], state["step"] = shown[0], 1
            open_combine()
        elif step == 1:
            combine = window_ids(env, pid, "^Combine$")
            if combine:
                time.sleep(1)
                state["combine"], state["step"] = combine[0], 2
                take_list()
            elif time.monotonic() - state["asked"] > 10:
                # Keys that came while a busy window could not take them are asked again.
                open_combine()
        elif step == 2 and not window_ids(env, pid, "^Combine Images As$"):
            # A window only just shown (its list still filling) may not take Return.
            if time.monotonic() - state["asked"] > 5:
                take_list()
        elif step == 2:
            time.sleep(1)
            subprocess.run(["xdotool", "key", "ctrl+a"], env=env)
            subprocess.run(["xdotool", "type", "--delay", "30", document], env=env)
            time.sleep(0.5)
            state["said"] = said_pages(work)
            subprocess.run(["xdotool", "key", "Return"], env=env)
            state["step"] = 3
        elif step == 3:
            state["shown"] = bool(window_ids(env, pid, "^Combine Images into"))
            if state["shown"]:
                # Gone for one look is not gone: the window comes back between its steps.
                state["working"], state["t"] = True, None
            elif state.get("t") is None and (
                    state.get("working") or os.path.exists(document) or
                    (said_pages(work) > state["said"] and not window_ids(env, pid, "^Combine"))):
                state["t"] = time.monotonic()
        return state.get("t") is not None and time.monotonic() - state["t"] > 1.5
    return done


ROUTES = ("command line", "window batch", "handed-over line", "Combine", "preview")


def drawing(pid):
    """Whether a page-drawing helper of pid's has drawn for a second."""
    for p in tree(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                helper = f.read().startswith("quorvanta-pdf")
            if helper and cpu_seconds(p) >= 1:
                return True
        except OSError:
            continue
    return False


def route(program, kind, fixture, options, work, display, number=None):
    """One run of fixture through a route (one of ROUTES). Returns run()'s figures and what the
    run said. With a signal number, the run is sent it once a page-drawing helper has drawn for a
    second (the command line's run and a window's) instead of when its work is over."""
    env = fresh_env(work, display if kind != "command line" else None)
    line = [program, "-Add", fixture] + options + ["-OutputFolder", work + "/out", "-SelectAll", "-Convert"]
    if number is not None and kind == "command line":
        figures = run(line + ["-Exit"], env, done=drawing, number=number)
    elif kind == "command line":
        figures = run(line + ["-Exit"], env)
    elif kind == "window batch":
        done = window_done(work, env, fixture, {})
        figures = run(line, env, done=drawing if number else done, number=number or signal.SIGTERM)
    elif kind == "Combine":
        state = {}
        steps = combine_done(work, env, state)
        # The menus are driven to the end; the signal comes while Combine draws the page (its
        # progress window is up at that look).
        started = lambda pid: steps(pid) or (state.get("shown", False) and drawing(pid))
        figures = run(line[:-1], env, done=started if number else steps, number=number or signal.SIGTERM)
    elif kind == "preview":
        process_state = {}
        idle = lambda pid: idle_done(work, pid, process_state)(pid)
        figures = run([program, "-Add", fixture] + options, env, done=drawing if number else idle,
                      number=number or signal.SIGTERM)
    else:
        window = subprocess.Popen([program], env=dict(env, QV_ERR=work + "/window-err"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(4)
        sampler, start, before = Sampler(window.pid), time.monotonic(), cpu_seconds(window.pid)
        launch = subprocess.Popen(line + ["-Exit"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=open(env["QV_ERR"], "wb"))
        sent = None
        while launch.poll() is None and time.monotonic() - start < 300:
            sampler.sample()
            if number is not None and sent is None and drawing(window.pid):
                # The launch stands for its run: its signal stops the run in the window's copy.
                launch.send_signal(number)
                sent = time.monotonic()
            time.sleep(0.02)
        if launch.poll() is None:
            launch.kill()
        launch.wait()
        figures = (launch.returncode, time.monotonic() - start, cpu_seconds(window.pid) - before,
                   sampler.largest, sampler.whole, time.monotonic() - sent if sent else None)
        window.terminate()
        window.wait(30)
    with open(work + "/err", "rb") as f:
        said = f.read().decode(errors="replace").strip().splitlines()
    return figures, said


def repeats(program, folder, count, kinds, display):
    """count runs of each hostile page through each route of kinds: the JBIG2 file fails with its
    reason within 20 s of processor time and within the memory bounds (600 MiB for the largest
    process, 1 GiB for all), and SIGTERM and SIGINT sent while the path's page is drawn end the
    run within a second (with 128 + the signal where they cut work short: always
    on the command line, and in Combine). Prints how many of the runs held."""
    cases = (("jbig2", "JBIG2 file: its reason, at most 20 s of processor time"),
             ("memory", "JBIG2 file: largest process <= 600 MiB, all together <= 1 GiB"),
             ("SIGTERM", "SIGTERM while a hostile page is drawn: ended within 1 s"),
             ("SIGINT", "SIGINT while a hostile page is drawn: ended within 1 s"))
    held = {(kind, name): 0 for kind in kinds for name, _ in cases}
    for n in range(count):
        began = time.monotonic()
        for kind in kinds:
            work = "%s/repeat-%d-%s" % (folder, n, kind.split()[0])
            (status, seconds, cpu, largest, whole, _), said = route(program, kind, folder + "/fixtures/loop.pdf",
                                                                    ["-OutputFormat", "PNG"], work, display)
            held[(kind, "memory")] += largest <= 600 << 20 and whole <= 1 << 30
            if kind == "command line":
                reason = status == 1 and any("A page takes more time or memory to draw" in l for l in said)
            else:
                # A window names the page and why on standard error, as every route does.
                reason = any("page 1: not drawn: the platform renderer passed the time or memory" in l for l in said)
            held[(kind, "jbig2")] += reason and cpu <= 20
            print("run %d, %s, JBIG2: status %s, %.1f s of processor time in %.1f s, %d / %d MiB, %s" % (
                n + 1, kind, status, cpu, seconds, largest >> 20, whole >> 20,
                next((l[-100:] for l in said if "page 1:" in l), "nothing said")), flush=True)
            for name, number in (("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT)):
                (status, seconds, _, _, _, term), _ = route(program, kind, folder + "/fixtures/path.pdf",
                                                            ["-OutputFormat", "PNG"], "%s-%s" % (work, name),
                                                            display, number)
                cut = kind != "preview"
                print("run %d, %s, %s: status %s, ended %s s after it, %.1f s in all" % (
                    n + 1, kind, name, status, "%.2f" % term if term is not None else "-", seconds), flush=True)
                held[(kind, name)] += term is not None and term <= 1.0 and (
                    status == 128 + number if cut else status in (0, 128 + number))
        print("run %d (%.0f s): %s" % (n + 1, time.monotonic() - began,
                                        {"%s/%s" % key: value for key, value in held.items()}), flush=True)
    print("| case | " + " | ".join(kinds) + " |")
    print("|---|" + "---|" * len(kinds))
    for name, text in cases:
        print("| %s | %s |" % (text, " | ".join("%d of %d" % (held[(kind, name)], count) for kind in kinds)))


if __name__ == "__main__":
    import sys
    program, folder, display = sys.argv[1], sys.argv[2], sys.argv[3]
    make_fixtures(folder + "/fixtures")
    if len(sys.argv) > 4:
        kinds = sys.argv[5].split(",") if len(sys.argv) > 5 else list(ROUTES)
        repeats(program, folder, int(sys.argv[4]), [k for k in ROUTES if k in kinds], display)
        sys.exit(0)
    cases = [("bomb.png", ["-Percent", "25", "-OutputFormat", "JPG"]),
             ("bomb.png", ["-Percent", "25", "-Downscale", "1", "-OutputFormat", "JPG"]),
             ("loop.pdf", ["-OutputFormat", "PNG"]), ("path.pdf", ["-OutputFormat", "PNG"]),
             ("pattern.pdf", ["-OutputFormat", "PNG"])]
    print("| case | route | status | seconds | processor s | largest MiB | all MiB | SIGTERM to end s | said |")
    print("|---|---|---|---|---|---|---|---|---|")
    for n, (name, options) in enumerate(cases):
        for kind in ROUTES:
            work = "%s/%d-%s" % (folder, n, kind.split()[0])
            (status, seconds, cpu, largest, whole, term), said = route(
                program, kind, folder + "/fixtures/" + name, options, work, display)
            print("| %s %s | %s | %s | %.1f | %.1f | %d | %d | %s | %s |" % (
                name, " ".join(options), kind, status, seconds, cpu, largest >> 20, whole >> 20,
                "%.2f" % term if term is not None else "-", (said[0][-90:] if said else "")), flush=True)
