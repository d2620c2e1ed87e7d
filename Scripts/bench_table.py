#!/usr/bin/python3
"""Turns TranslationBenchmark's JSON into a table of medians and ratios.

Ratios are speeds relative to the routine's peers in the same run:
  x limit    = limit kernel time / routine time (1.0: as fast as the routine's
               memory work with rows in address order; LimitKernels.h)
  x reversed = the same for the limit kernel in the routine's row order
  x memcpy   = memcpy time / routine time (1.0: as fast as copying the output)
  x stb      = stb_image time / routine time (how many times faster)
A ratio is flagged '?' when the spread of its two inputs makes it unreliable:
the ratio of the quartiles (slowest-quarter peer over fastest-quarter routine
and the reverse) spans more than +-10% of the median ratio. A ratio below its
target is flagged '!'.
"""
import json
import statistics
import sys
from collections import defaultdict

# x limit by (size, depth), in both states: 24 and 32 bits at 1920x1080 and
# 3840x2160, 8 bits at every size.
LIMIT_TARGETS = {
    ("1920x1080", 24): 0.8, ("1920x1080", 32): 0.8,
    ("3840x2160", 24): 0.8, ("3840x2160", 32): 0.8,
}
LIMIT_TARGET_8 = 0.5
# x memcpy by (size, depth), warm state; every depth >= 8x stb_image.
MEMCPY_TARGETS = {
    ("3840x2160", 24): 0.8, ("3840x2160", 32): 0.8,
    ("1920x1080", 24): 0.6, ("1920x1080", 32): 0.6,
    ("1920x1080", 8): 0.5, ("3840x2160", 8): 0.5,
    ("1920x1080", 1): 0.4, ("1920x1080", 4): 0.4,
}
STB_TARGET = 8.0
PATHS = ["path_portable", "path_sse2", "path_ssse3", "path_avx2", "path_avx512"]


def quartiles(values):
    values = sorted(values)
    if len(values) < 4:
        return values[0], statistics.median(values), values[-1]
    q = statistics.quantiles(values, n=4)
    return q[0], q[1], q[2]


def ratio(peer, subject):
    """Median ratio peer/subject and whether the quartile range makes it unreliable."""
    p25, p50, p75 = peer
    s25, s50, s75 = subject
    mid = p50 / s50
    low, high = p25 / s75, p75 / s25
    return mid, (high - low) / 2 > 0.1 * mid


def ratio_cell(peer, subject, target, form):
    """peer/subject as a cell: '-' when either is missing, '?' unreliable, '!' below target."""
    if peer is None or subject is None:
        return "-"
    mid, unreliable = ratio(peer, subject)
    return (form % mid) + ("?" if unreliable else "") + ("!" if target and mid < target else "")


def target_cell(target):
    return "%.1f" % target if target else ""


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    times = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        subject, size, depth, state = b["run_name"].split("/")[:4]
        times[(size, int(depth), state, subject)].append(b["real_time"])
    stats = {key: quartiles(values) for key, values in times.items()}
    context = data.get("context", {})
    for key in ("processor", "vector extensions", "routine's path"):
        if key in context:
            print("%s: %s" % (key, context[key]))
    print()

    rows = sorted({key[:3] for key in stats},
                  key=lambda k: (k[2] != "warm", int(k[0].split("x")[0]) * int(k[0].split("x")[1]), k[1]))
    present_paths = [p for p in PATHS if any(k[3] == p for k in stats)]
    header = ["size", "bits", "state", "routine us", "spread", "alloc us", "limit us", "reversed us",
              "memcpy us", "stb us", "x limit", "target", "x reversed", "x memcpy", "target", "x stb"]
    header += [p.replace("path_", "") + " x memcpy" for p in present_paths]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for size, depth, state in rows:
        get = lambda subject: stats.get((size, depth, state, subject))
        routine, memcpy, stb, alloc = get("routine"), get("memcpy"), get("stb_image"), get("routine_alloc")
        limit, reversed_limit = get("limit"), get("limit_reversed")
        if routine is None or memcpy is None:
            continue
        spread = (routine[2] - routine[0]) / routine[1]
        median = lambda s: "%.0f" % s[1] if s else "-"
        cells = [size, str(depth), state, median(routine), "%.0f%%" % (100 * spread), median(alloc),
                 median(limit), median(reversed_limit), median(memcpy), median(stb)]
        limit_target = LIMIT_TARGET_8 if depth == 8 else LIMIT_TARGETS.get((size, depth))
        memcpy_target = MEMCPY_TARGETS.get((size, depth)) if state == "warm" else None
        cells += [ratio_cell(limit, routine, limit_target, "%.2f"), target_cell(limit_target),
                  ratio_cell(reversed_limit, routine, None, "%.2f"),
                  ratio_cell(memcpy, routine, memcpy_target, "%.2f"), target_cell(memcpy_target),
                  ratio_cell(stb, routine, STB_TARGET, "%.1f")]
        cells += [ratio_cell(memcpy, get(path), None, "%.2f") for path in present_paths]
        print("| " + " | ".join(cells) + " |")
    print()
    print("spread: interquartile range / median of the routine's times; '?': ratio unreliable"
          " (quartile ratios span more than +-10%); '!': below target")


if __name__ == "__main__":
    main()
