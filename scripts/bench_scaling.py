#!/usr/bin/env python3
"""Runs the scaling benchmarks of a Release build and prints the ratios between their sizes:
translation at 1k/10k/100k/300k nodes (time per decade of nodes, nodes per second), the edit
from a one-node move to the next image update at 1k/10k/100k, the session's stop, the peak
memory after the first and the fourth of four sessions, the export's memory per node, and
getPixels against memcpy of the bytes it writes. Each benchmark keeps the least of its runs.

    python3 scripts/bench_scaling.py [BUILD_DIR] [--before OTHER_BUILD_DIR] [--only session|export|pixels]

BUILD_DIR defaults to build-rel (configure it with -DCMAKE_BUILD_TYPE=Release). With --before,
the same benchmarks of another build (an earlier revision) run in the same invocation, each
part one build after the other, and every line shows that build's figure beside this one's."""

import argparse
import json
import os
import subprocess
import sys


def run(program, pattern):
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit("%s failed:\n%s" % (program, out.stderr[-2000:]))
    rows = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s: %s" % (b["name"], b.get("error_message", "error")))
        rows[b["name"].split("/iterations")[0].split("/manual_time")[0]] = b
    return rows


def ratio(a, b):
    return a / b if b else float("nan")


class Columns:
    """One figure per build: the build's own, after the earlier build's when there is one."""

    def __init__(self, builds):
        self.builds = builds

    def line(self, label, values, fmt):
        cells = []
        for name, v in zip(self.builds, values):
            text = fmt % v
            cells.append(text if len(self.builds) == 1 else "%s %s" % (name, text))
        print("  %-44s %s" % (label, "   ".join(cells)))


def session_figures(bench):
    rows = run(os.path.join(bench, "bench_session_start_bench"), "TranslateAndStop|EditToImage|FourSessions")
    tr = {n: rows["BM_TranslateAndStop/%d" % n] for n in (1000, 10000, 100000, 300000)}
    ed = {n: rows["BM_EditToImage/%d" % n]["edit_to_update_ms"] for n in (1000, 10000, 100000)}
    return tr, ed, rows["BM_FourSessionsMemory/100000"]


def session(cols, benches):
    figures = [session_figures(b) for b in benches]
    print("translation and stop (least of 3 runs)")
    for n in (1000, 10000, 100000, 300000):
        cols.line("%d nodes: translation ms" % n, [f[0][n]["translation_ms"] for f in figures], "%9.1f")
        cols.line("%d nodes: nodes/s" % n, [f[0][n]["nodes_per_s"] for f in figures], "%9.0f")
        cols.line("%d nodes: stop ms" % n, [f[0][n]["stop_ms"] for f in figures], "%9.1f")
        cols.line("%d nodes: peak MiB after the start" % n, [f[0][n]["peak_MiB"] for f in figures], "%9.1f")
    for a, b in ((1000, 10000), (10000, 100000), (100000, 300000)):
        cols.line("%dx nodes %d -> %d: translation" % (b // a, a, b),
                  [ratio(f[0][b]["translation_ms"], f[0][a]["translation_ms"]) for f in figures], "%8.2fx")
        cols.line("%dx nodes %d -> %d: stop" % (b // a, a, b),
                  [ratio(f[0][b]["stop_ms"], f[0][a]["stop_ms"]) for f in figures], "%8.2fx")
    print("one-node move to the next image update (least of 3 runs)")
    for n in (1000, 10000, 100000):
        cols.line("%d nodes: ms" % n, [f[1][n] for f in figures], "%9.1f")
    cols.line("100k / 1k", [ratio(f[1][100000], f[1][1000]) for f in figures], "%8.2fx")
    print("peak memory of four sessions on 100k nodes in one process")
    cols.line("when session 1 ended, MiB", [f[2]["peak_MiB_1"] for f in figures], "%9.1f")
    cols.line("when session 4 ended, MiB", [f[2]["peak_MiB_4"] for f in figures], "%9.1f")
    cols.line("growth", [f[2]["growth_pct"] for f in figures], "%+8.1f%%")


def export(cols, benches):
    figures = [run(os.path.join(b, "bench_export_nodes_bench"), "BM_ExportNodes") for b in benches]
    print("export of generated scenes (memory in a new process per size)")
    for n in (1000, 10000, 100000):
        cols.line("%d nodes: ms" % n, [r["BM_ExportNodes/%d" % n]["real_time"] for r in figures], "%9.1f")
        cols.line("%d nodes: KiB/node resident" % n, [r["BM_ExportNodesMemory/%d" % n]["KiB_per_node"] for r in figures],
                  "%9.2f")
        cols.line("%d nodes: KiB/node heap" % n,
                  [r["BM_ExportNodesMemory/%d" % n]["heap_KiB_per_node"] for r in figures], "%9.2f")


def pixels(cols, benches):
    figures = [run(os.path.join(b, "bench_getpixels_bench"), "BM_GetPixels/.*/3840") for b in benches]
    print("getPixels of 3840 x 2160 (least of the runs; x: against memcpy of its output bytes)")
    for name in sorted(figures[-1]):
        short = name.replace("BM_GetPixels/", "").replace("/3840", "")
        cols.line(short + ": ms", [r[name]["real_time"] for r in figures], "%8.2f")
        cols.line(short + ": vs memcpy", [r[name]["vs_memcpy"] for r in figures], "%7.2fx")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build", nargs="?", default="build-rel")
    p.add_argument("--before", help="an earlier revision's Release build, run beside this one")
    p.add_argument("--only", choices=("session", "export", "pixels"))
    a = p.parse_args()
    benches = [os.path.join(d, "bench") for d in ([a.before] if a.before else []) + [a.build]]
    cols = Columns(["before", "after"] if a.before else [""])
    for part in (session, export, pixels):
        if a.only is None or a.only == part.__name__:
            part(cols, benches)


if __name__ == "__main__":
    main()
