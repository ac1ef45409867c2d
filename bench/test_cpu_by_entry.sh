#!/usr/bin/env bash
# Processor time (user + system, child processes included) of every CTest entry of a build, each
# entry run alone, one after another, on the processors this script may use; what the tests' own
# processes spent is told apart from their children's, and the children that the tests start
# through qvtest::RunTool (the independent tools: convert, identify, compare, qpdf, ...) are summed
# by program and by the test that started them, so that a cut can aim at the tools or at the tests
# themselves.
#   bench/test_cpu_by_entry.sh [label regex] [build folder]   (default: every entry but the label
#   x11, in build-asan)
# QV_CPU_MATCH (a regular expression of entry names) keeps only the entries it matches.
# QV_CPU_TOP (default 20) sets how many entries the table lists; QV_CPU_JOBS (default 1) runs that
# many entries at once (processor time hardly changes with it; the clock does). The display tests
# need an X server: run the script under xvfb-run for the label x11. Writes the whole table as
# tab-separated lines to <build>/test_cpu_by_entry.tsv as well.
set -euo pipefail
cd "$(dirname "$0")/.."
label=${1:-}
build=${2:-build-asan}
select=(-LE '^x11$')
[ -n "$label" ] && select=(-L "$label")
[ -n "${QV_CPU_MATCH:-}" ] && select+=(-R "$QV_CPU_MATCH")
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
ctest --test-dir "$build" --show-only=json-v1 "${select[@]}" >"$listing"
exec /usr/bin/python3 - "$listing" "$build/test_cpu_by_entry.tsv" "${QV_CPU_TOP:-20}" "${QV_CPU_JOBS:-1}" <<'PY'
import json, os, sys, tempfile, time, collections
from concurrent.futures import ThreadPoolExecutor

listing, table_path, top, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
tests = json.load(open(listing))["tests"]
ticks = os.sysconf("SC_CLK_TCK")

def prop(test, name, default=None):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default

def run(test):
    env = dict(os.environ)
    for item in prop(test, "ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    times = tempfile.NamedTemporaryFile(prefix="qv-tool-times.", delete=False)
    times.close()
    env["QV_TOOL_TIMES"] = times.name
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(prop(test, "WORKING_DIRECTORY", "."))
            fd = os.open(os.devnull, os.O_RDWR)
            os.dup2(fd, 0)
            os.dup2(fd, 1)
            os.dup2(fd, 2)
            os.execve(test["command"][0], test["command"], env)
        finally:
            os._exit(127)
    # The process stays a zombie until reaped: its own times are still in /proc/<pid>/stat.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    own = (int(fields[11]) + int(fields[12])) / ticks
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    total = usage.ru_utime + usage.ru_stime
    tools = collections.Counter()
    starts = collections.Counter()
    by_test = collections.Counter()
    for line in open(times.name):
        name, user, system, test_name = line.split()[:4]
        tools[name] += float(user) + float(system)
        starts[name] += 1
        by_test[(test_name, name)] += float(user) + float(system)
    os.unlink(times.name)
    return dict(name=test["name"], total=total, user=usage.ru_utime, system=usage.ru_stime,
                own=own, children=max(0.0, total - own), wall=wall, tools=tools, starts=starts,
                by_test=by_test,
                labels=prop(test, "LABELS", []), status=os.waitstatus_to_exitcode(status))

with ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(run, tests))

results.sort(key=lambda r: -r["total"])
with open(table_path, "w") as table:
    table.write("entry\tcpu_s\tuser_s\tsystem_s\tchildren_s\ttools_s\twall_s\texit\n")
    for r in results:
        table.write("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.1f\t%d\n" % (
            r["name"], r["total"], r["user"], r["system"], r["children"],
            sum(r["tools"].values()), r["wall"], r["status"]))

def line(name, total, user, system, children, tools):
    print("%-60.60s %8.1f %8.1f %8.1f %9.1f %8.1f" % (name, total, user, system, children, tools))

print("%-60s %8s %8s %8s %9s %8s" % ("entry", "cpu s", "user", "system", "children", "tools"))
for r in results[:top]:
    line(r["name"], r["total"], r["user"], r["system"], r["children"], sum(r["tools"].values()))
sums = collections.defaultdict(lambda: [0.0] * 5)
for r in results:
    labels = [l for l in r["labels"] if l != "x11"] or ["-"]
    for key in (labels[0], "all"):
        s = sums[key]
        for i, v in enumerate((r["total"], r["user"], r["system"], r["children"], sum(r["tools"].values()))):
            s[i] += v
print("\nby label")
for key in sorted(sums, key=lambda k: (k == "all", -sums[k][0])):
    line(key, *sums[key])
tools = collections.Counter()
starts = collections.Counter()
for r in results:
    tools.update(r["tools"])
    starts.update(r["starts"])
print("\ntools started through qvtest::RunTool: cpu s, starts, ms a start")
for name, cpu in tools.most_common():
    print("%-20s %8.1f %6d %6.0f" % (name, cpu, starts[name], 1000 * cpu / starts[name]))
by_test = collections.Counter()
for r in results:
    by_test.update(r["by_test"])
print("\ntests whose tools took the most: cpu s, test, tool")
for (test_name, name), cpu in by_test.most_common(top):
    print("%8.1f  %s  %s" % (cpu, test_name, name))
failed = [r["name"] for r in results if r["status"] != 0]
if failed:
    print("\nfailed: " + " ".join(failed))
PY
