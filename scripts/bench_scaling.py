#!/usr/bin/env python3
"""Runs the scaling benchmarks of a Release build and prints the ratios between their sizes:
translation at 1k/10k/100k/300k nodes (time per decade of nodes, nodes per second), the edit
from a one-node move to the next image update at 1k/10k/100k, the session's stop, the peak
memory after the first and the fourth of four sessions, the export's memory per node, and
getPixels against memcpy of the bytes it writes. Each benchmark keeps the least of its runs.

    python3 scripts/bench_scaling.py [BUILD_DIR] [--only session|export|pixels]

BUILD_DIR defaults to build-rel (configure it with -DCMAKE_BUILD_TYPE=Release)."""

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


def session(bench):
    rows = run(os.path.join(bench, "bench_session_start_bench"), "TranslateAndStop|EditToImage|FourSessions")
    tr = {n: rows["BM_TranslateAndStop/%d" % n] for n in (1000, 10000, 100000, 300000)}
    print("translation (least of 3 runs)")
    for n, r in tr.items():
        print("  %7d nodes: %9.1f ms, %9.0f nodes/s, stop %8.1f ms, peak %7.1f MiB" %
              (n, r["translation_ms"], r["nodes_per_s"], r["stop_ms"], r["peak_MiB"]))
    for a, b in ((1000, 10000), (10000, 100000), (100000, 300000)):
        print("  %dx nodes %d -> %d: translation %.2fx, stop %.2fx" %
              (b // a, a, b, ratio(tr[b]["translation_ms"], tr[a]["translation_ms"]),
               ratio(tr[b]["stop_ms"], tr[a]["stop_ms"])))
    ed = {n: rows["BM_EditToImage/%d" % n]["edit_to_update_ms"] for n in (1000, 10000, 100000)}
    print("one-node move to the next image update: " + ", ".join("%d: %.1f ms" % kv for kv in ed.items()))
    print("  100k / 1k: %.2fx" % ratio(ed[100000], ed[1000]))
    m = rows["BM_FourSessionsMemory/100000"]
    print("peak memory, 100k nodes: when session 1 ended %.1f MiB, when session 4 ended %.1f MiB (%+.1f %%)" %
          (m["peak_MiB_1"], m["peak_MiB_4"], m["growth_pct"]))


def export(bench):
    rows = run(os.path.join(bench, "bench_export_nodes_bench"), "BM_ExportNodes")
    for n in (1000, 10000, 100000):
        t = rows.get("BM_ExportNodes/%d" % n)
        m = rows.get("BM_ExportNodesMemory/%d" % n)
        print("export %6d nodes: %8.1f ms, %5.2f KiB/node resident, %5.2f KiB/node heap" %
              (n, t["real_time"], m["KiB_per_node"], m["heap_KiB_per_node"]))


def pixels(bench):
    rows = run(os.path.join(bench, "bench_getpixels_bench"), "BM_GetPixels/.*/3840")
    for name, r in sorted(rows.items()):
        print("%-45s %7.2f ms, %.2fx memcpy of its output" % (name, r["real_time"], r["vs_memcpy"]))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build", nargs="?", default="build-rel")
    p.add_argument("--only", choices=("session", "export", "pixels"))
    a = p.parse_args()
    bench = os.path.join(a.build, "bench")
    for part in (session, export, pixels):
        if a.only is None or a.only == part.__name__:
            part(bench)


if __name__ == "__main__":
    main()
