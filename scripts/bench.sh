#!/usr/bin/env bash
# Builds the benchmarks, runs every program in bench/ (all under one X server
# of their own, for those that open a window; GL runs on Mesa's software
# driver) and prints one table: each headline figure with its aim and its
# ratio to the anchor measured in the same run (the bare GL ES loop, libzstd,
# the 16.7 ms frame), then every benchmark's median. The machine's load is
# printed before and after: on a shared machine compare ratios, not times.
#
#   scripts/bench.sh [--no-build] [PROGRAM...]   PROGRAM: lzss, render, session… (default: all)
#   VELK_BENCH_REPETITIONS  runs of each benchmark, the median is shown (default 3)
#   VELK_BENCH_JOBS         build jobs (default 2)
#   VELK_BENCH_KEEP         a folder to keep each program's JSON output in
set -euo pipefail
source "$(dirname "$0")/bench-preamble.sh"
velk_under_xvfb VELK_BENCH_DISPLAY_READY bench.sh "$@"

build=1
programs=()
for arg in "$@"; do
  case "$arg" in
    --no-build) build=0 ;;
    -h | --help)
      sed -n '2,13p' "$0"
      exit 0
      ;;
    *) programs+=("$arg") ;;
  esac
done
if [[ ${#programs[@]} -eq 0 ]]; then
  for f in bench/*_bench.cpp; do
    n=$(basename "$f" .cpp)
    programs+=("${n%_bench}")
  done
fi

if [[ $build == 1 ]]; then
  targets=(velk)
  for p in "${programs[@]}"; do targets+=("velk-bench-$p"); done
  velk_build "${targets[@]}"
fi

out=${VELK_BENCH_KEEP:-}
if [[ -z "$out" ]]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
mkdir -p "$out"
reps=${VELK_BENCH_REPETITIONS:-3}
export LIBGL_ALWAYS_SOFTWARE=1

echo "load before: $(uptime)"
for p in "${programs[@]}"; do
  bin=build/default/bench/velk-bench-$p
  if [[ ! -x "$bin" ]]; then
    echo "missing: $bin" >"$out/$p.failed"
    continue
  fi
  echo "running $p…" >&2
  # The repetitions of a program's benchmarks are interleaved in a random
  # order, so that a figure measured against an anchor of the same program
  # (the renderer against the bare GL ES loop) meets the same load as its
  # anchor: run one after the other, a change of the machine's load between
  # them moved the ratio by a fifth.
  if ! "$bin" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$p.json" --benchmark_out_format=json >/dev/null 2>"$out/$p.err"; then
    echo "exit status $?: $(tail -n 1 "$out/$p.err")" >"$out/$p.failed"
  fi
done
# The resident memory of a play session and of the launcher, in their own processes.
if [[ -x scripts/measure-memory.sh ]]; then
  scripts/measure-memory.sh --no-build >"$out/memory.txt" 2>"$out/memory.err" || echo "exit status $?" >"$out/memory.failed"
fi
echo "load after:  $(uptime)"

python3 - "$out" <<'PY'
import json, os, sys

out = sys.argv[1]
runs = {}      # benchmark name -> run (the median when repeated)
programs = {}  # benchmark name -> program
failed = {}
for f in sorted(os.listdir(out)):
    path = os.path.join(out, f)
    if f.endswith(".failed"):
        failed[f[:-7]] = open(path).read().strip()
    if not f.endswith(".json"):
        continue
    try:
        data = json.load(open(path))
    except ValueError:
        failed.setdefault(f[:-5], "unreadable output")
        continue
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            failed[f[:-5] + " " + name] = b.get("error_message", "error")
            continue
        runs[name] = b
        programs[name] = f[:-5]

GL_PROGRAMS = {"render", "window", "bare_window", "markupui", "menu_frame", "launcher_frame", "videoexport", "port_hud",
               "touch", "text", "ui_fonts"}
SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

def find(name):
    # A benchmark with a fixed iteration count carries it in its name.
    b = runs.get(name)
    if b is None:
        b = next((r for n, r in runs.items() if n.split("/iterations:")[0] == name), None)
    return b

def ms(name):
    b = find(name)
    return None if b is None else b["real_time"] * SCALE[b.get("time_unit", "ns")]

def cpu_ms(name):
    b = find(name)
    return None if b is None else b["cpu_time"] * SCALE[b.get("time_unit", "ns")]

def with_cpu(name):
    # On a loaded machine a one-thread figure's wall time grows with the
    # waiting; its processor time says what the code itself costs.
    # GL figures leave the rasterising to the driver's own threads, so their
    # processor time is not the frame's: they show the wall time alone.
    wall, cpu = ms(name), cpu_ms(name)
    text = fmt_ms(wall)
    b = find(name)
    if b is not None and programs.get(b.get("run_name", b["name"]), programs.get(name)) in GL_PROGRAMS:
        return text
    if wall is not None and cpu is not None and cpu > 0 and wall > 1.25 * cpu and "manual_time" not in find(name)["name"]:
        text += f" (cpu {fmt_ms(cpu)})"
    return text

def rate(name):
    b = find(name)
    return None if b is None else b.get("bytes_per_second")

def fmt_ms(v):
    if v is None:
        return "—"
    if v < 0.001:
        return f"{v * 1e6:.1f} ns"
    if v < 0.1:
        return f"{v * 1e3:.2f} µs"
    return f"{v:.3f} ms" if v < 10 else f"{v:.1f} ms"

memory = {}
mem_path = os.path.join(out, "memory.txt")
if os.path.exists(mem_path):
    for line in open(mem_path):
        if "=" in line:
            k, v = line.strip().split("=", 1)
            memory[k] = v

rows = []  # figure, value, aim, anchor

busy = ms("BM_PlayingFrameOfABusyStage")
rows.append(("busy-stage playing frame", with_cpu("BM_PlayingFrameOfABusyStage"), "≤ 0.8 ms",
             "—" if busy is None else f"{busy / 16.7:.3f} of the 16.7 ms frame"))

for label, key in (("first port-menu opening, cold process", "BM_FirstMenuOpeningColdProcess"),
                   ("later port-menu opening", "BM_LaterMenuOpening")):
    v = ms(key)
    b = find(key)
    text = fmt_ms(v)
    if b is not None and "child_cpu_ms" in b:
        text += f" (child cpu {b['child_cpu_ms']:.1f} ms)"
    rows.append((label, text, "≤ 16 ms", "—" if v is None else f"{v / 16.7:.3f} of the 16.7 ms frame"))

def mb(key):
    v = memory.get(key)
    return "—" if v is None else f"{int(v) / 1024:.0f} MB"

rows.append(("max resident, synthetic stage 1, 10 s", mb("play_max_rss_kb"), "≤ 110 MB",
             "—" if "bare_max_rss_kb" not in memory or "play_max_rss_kb" not in memory
             else f"{int(memory['play_max_rss_kb']) / int(memory['bare_max_rss_kb']):.2f}× the bare window ({mb('bare_max_rss_kb')})"))
rows.append(("max resident, launcher", mb("launcher_max_rss_kb"), "≤ 100 MB", "—"))

for scale, aim in ((1, "≤ 1.1×"), (2, "≤ 1.2×")):
    r = ms(f"BM_RenderFrame/scale:{scale}/texture_ops:0")
    bare = ms(f"BM_BareGlesFrame/{scale}")
    rows.append((f"renderer at {scale}×, 2,000 sprites", fmt_ms(r), f"{aim} the bare loop",
                 "—" if r is None or bare is None else f"{r / bare:.2f}× the bare GL ES loop ({fmt_ms(bare)})"))

lz, zstd = rate("BM_LzssDecode"), rate("BM_LibzstdDecodeFrame")
rows.append(("LZSS decode", "—" if lz is None else f"{lz / 1e6:.0f} MB/s", "≥ 0.6× libzstd",
             "—" if lz is None or zstd is None else f"{lz / zstd:.2f}× libzstd ({zstd / 1e6:.0f} MB/s)"))

# The waits a player notices: a menu view made, the menu's layout switched,
# an unchanged menu frame, the start-up and the video export.
for label, key, aim in (("settings view made, 25 rows", "BM_SettingsViewCreate/25", 40.0),
                        ("pause view made", "BM_PauseViewCreate", 20.0),
                        ("pause view mode 0 → 1", "BM_PauseViewBesideToOverlay", 20.0),
                        ("unchanged declarative frame, blit and composite", "BM_MarkupUnchangedBlitComposite", 4.0),
                        ("start-up to the first frame", "BM_StartUpToFirstFrame", 300.0)):
    v = ms(key)
    rows.append((label, with_cpu(key), f"< {aim:g} ms",
                 "—" if v is None else f"{v / 16.7:.3f} of the 16.7 ms frame"))
for scale in (1, 2, 3):
    b = find(f"BM_ExportToMkv/scale:{scale}/overlays:0")
    speed = None if b is None else b.get("video_s_per_s")
    rows.append((f"video export at scale {scale}", "—" if speed is None else f"{speed:.2f}× real time",
                 "≥ 2× real time" if scale == 1 else "", "—"))

ANCHORS = {"BM_BareGlesFrame/1", "BM_BareGlesFrame/2", "BM_LibzstdDecodeFrame"}
for name in sorted(runs, key=lambda n: (programs[n], n)):
    b = runs[name]
    value = with_cpu(name)
    if "max_rss_kb" in b:
        value += f", max resident {b['max_rss_kb'] / 1024:.0f} MB"
    if b.get("bytes_per_second"):
        value += f", {b['bytes_per_second'] / 1e6:.0f} MB/s"
    anchor = "—"
    if name in ANCHORS:
        anchor = "anchor"
    elif "Frame" in name and "StartUp" not in name:
        anchor = f"{ms(name) / 16.7:.3f} of the 16.7 ms frame"
    rows.append((f"{programs[name]}: {name}", value, "", anchor))
for what, why in sorted(failed.items()):
    rows.append((f"{what}: FAILED", why, "", ""))

head = ("figure", "value", "aim", "anchor")
print("| " + " | ".join(head) + " |")
print("|" + "|".join("---" for _ in head) + "|")
for r in rows:
    print("| " + " | ".join(c.replace("|", "/") for c in r) + " |")
sys.exit(1 if failed else 0)
PY
