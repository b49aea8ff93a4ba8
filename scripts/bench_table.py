#!/usr/bin/env python3
"""Reads the JSON that korvan_bench writes (--benchmark_out_format=json) and
prints two tables: each benchmark's time beside its family's baseline, as a
ratio, and how each case's time grows from one size to the next.

Benchmarks are named FAMILY/CASE[/SIZE] (any further parts, such as
"real_time", are Google Benchmark's own); the case "baseline" of a family is
what the family's other cases are measured against, size for size, and a
case CASE_baseline, where the family has one, is what CASE alone is
measured against. A counter named per_ITEM (seconds per item, as a
benchmark sets it with kIsIterationInvariantRate | kInvert) is shown as the
time per item. Every case run at more than one size has its growth rows;
where a size was skipped the row says so. Run with repetitions
(--benchmark_repetitions=5, best with --benchmark_enable_random_interleaving),
a benchmark is shown by the median of its runs.

    bench_table.py RESULTS.json
"""

import json
import sys

BASELINE = "baseline"
OWN_BASELINE_SUFFIX = "_" + BASELINE
PER_ITEM_PREFIX = "per_"
MEDIAN = "median"
# Fields of Google Benchmark's own that look like counters.
OWN_FIELDS = {"per_family_instance_index"}
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def parse_name(name):
    """FAMILY, CASE and SIZE (None when the benchmark has none)."""
    parts = name.split("/")
    family = parts[0]
    case = parts[1] if len(parts) > 1 and not parts[1].isdigit() else ""
    size = next((int(p) for p in parts[1:] if p.isdigit()), None)
    return family, case, size


def seconds(run):
    return run["real_time"] * UNITS[run.get("time_unit", "ns")]


def shown_time(value):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def shown_size(size):
    return "" if size is None else f"{size:,}"


def read_runs(path):
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    runs, medians = {}, {}
    for run in document.get("benchmarks", []):
        if run.get("run_type", "iteration") == "iteration":
            runs[parse_name(run["name"])] = run
        elif run.get("aggregate_name") == MEDIAN:
            medians[parse_name(run.get("run_name", run["name"]))] = run
    runs.update((key, median) for key, median in medians.items() if key in runs)
    return runs


def print_table(header, rows):
    widths = [max(len(str(cell)) for cell in column) for column in zip(header, *rows)]
    for row in [header] + rows:
        cells = [str(cell).rjust(w) if i else str(cell).ljust(w) for i, (cell, w) in enumerate(zip(row, widths))]
        print("  ".join(cells).rstrip())


def baseline_of(runs, family, case, size):
    """The run CASE is measured against: its own baseline, else the family's."""
    for name in (case + OWN_BASELINE_SUFFIX, BASELINE):
        base = runs.get((family, name, size)) or runs.get((family, name, None))
        if base is not None:
            return base
    return None


def per_item(run):
    """The time per item of a per_ITEM counter, or an empty cell."""
    for key, value in run.items():
        if key.startswith(PER_ITEM_PREFIX) and key not in OWN_FIELDS and isinstance(value, (int, float)):
            return f"{shown_time(value)} per {key[len(PER_ITEM_PREFIX):].upper()}"
    return ""


def ordered(runs):
    """The runs by family (in the order the families first came), each
    family's baseline first, then by case and size: the same table whatever
    order the runs came in (interleaved repetitions come shuffled)."""
    families = {}
    for family, _, _ in runs:
        families.setdefault(family, len(families))
    return sorted(runs.items(), key=lambda item: (families[item[0][0]], item[0][1] != BASELINE, item[0][1], item[0][2] or 0))


def ratio_rows(runs):
    rows = []
    for (family, case, size), run in ordered(runs):
        if run.get("error_occurred"):
            rows.append([f"{family}/{case}", shown_size(size), "-", "skipped: " + run.get("error_message", ""), ""])
            continue
        base = baseline_of(runs, family, case, size)
        if base is None or base.get("error_occurred"):
            ratio = "no baseline"
        else:
            ratio = f"x{seconds(run) / seconds(base):.2f}"
        rows.append([f"{family}/{case}", shown_size(size), shown_time(seconds(run)), ratio, per_item(run)])
    return rows


def scaling_rows(runs):
    sizes = {}
    for (family, case, size), run in ordered(runs):
        if size is not None:
            sizes.setdefault((family, case), []).append(size)
    rows = []
    for (family, case), known in sizes.items():
        known.sort()
        for small, large in zip(known, known[1:]):
            skipped = [s for s in (small, large) if runs[(family, case, s)].get("error_occurred")]
            if skipped:
                grown = "skipped at " + " and ".join(f"{s:,}" for s in skipped)
            else:
                grown = f"x{seconds(runs[(family, case, large)]) / seconds(runs[(family, case, small)]):.2f}"
            rows.append([f"{family}/{case}", f"{small:,} -> {large:,}", f"x{large / small:g}", grown])
    return rows


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        runs = read_runs(argv[1])
    except (OSError, ValueError, KeyError) as error:
        print(f"bench_table.py: {argv[1]}: {error}", file=sys.stderr)
        return 1
    if not runs:
        print(f"bench_table.py: {argv[1]} holds no benchmark runs", file=sys.stderr)
        return 1
    print_table(["Benchmark", "Size", "Time", "vs baseline", "Per item"], ratio_rows(runs))
    scaling = scaling_rows(runs)
    if scaling:
        print()
        print_table(["Benchmark", "Sizes", "Size grows", "Time grows"], scaling)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
