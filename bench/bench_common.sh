# Sourced by the shell benchmarks: the check of the tools and programs they run, and their work
# folder (with the Xvfb a benchmark started, if any) removed when they end.

# bench_require TOOL...: every tool, $program and $baseline (when set) are there, or the run ends.
bench_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  [[ -x $program ]] || { echo "no program at $program (scripts/build.sh builds it)" >&2; exit 1; }
  [[ -z ${baseline:-} || -x $baseline ]] || { echo "no baseline program at $baseline" >&2; exit 1; }
}

bench_cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

# Sets $work to a new folder that goes, with the Xvfb of $xvfb_pid, when the script ends.
bench_make_work() {
  work=$(mktemp -d)
  xvfb_pid=
  trap bench_cleanup EXIT
}

# bench_magick_policy FOLDER: an ImageMagick policy in FOLDER (for MAGICK_CONFIGURE_PATH) whose
# limits let pictures of hundreds of megapixels through, which the system's own policy refuses.
bench_magick_policy() {
  mkdir -p "$1"
  cat >"$1/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
}
