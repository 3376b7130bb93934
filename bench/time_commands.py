#!/usr/bin/python3
"""time_commands.py BUILD FIXTURES [--runs N] [--only WORD] [--no-core] [--full]

Times whole kestrova-cli commands (and the desktop start-up program) on the fixtures that
kestrova-bench-fixtures wrote, then runs selected Google Benchmark cases of the core
operations, and prints one Markdown table: operation, size, median wall time over N runs,
peak resident memory, throughput and the budget, followed by the growth ratios.

Only the Python standard library is used. Wall time is measured around the child process;
peak memory is the child's ru_maxrss from wait4()."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

QUERY = "How do I push inventory to my Shopify POS and keep price sync safe?"
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, where python3-openpyxl is installed


class Result:
    def __init__(self, op, size, wall, rss_kib, throughput, budget, verdict, note=""):
        self.op, self.size, self.wall, self.rss_kib = op, size, wall, rss_kib
        self.throughput, self.budget, self.verdict, self.note = throughput, budget, verdict, note


TIME = "/usr/bin/time"
KEEP_OUTPUT = 1 << 16  # the start of stdout kept for checks; the rest is not read into Python


def run_measured(argv, env, prepare=None):
    """Runs argv once after prepare(); returns (seconds, peak KiB, start of stdout).

    Peak memory comes from /usr/bin/time: a child started by this (larger) Python process
    would report Python's own high-water mark when that is higher than its own."""
    if prepare:
        prepare()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        proc = subprocess.Popen([TIME, "-f", "%M", "-o", peak.name] + argv, env=env, stdout=out, stderr=err)
        proc.wait()
        wall = time.perf_counter() - start
        out.seek(0)
        err.seek(0)
        text = out.read(KEEP_OUTPUT)
        if proc.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), proc.returncode,
                                                      err.read().decode(errors="replace")[-2000:]))
        lines = [line for line in peak.read().split() if line.isdigit()]
        return wall, int(lines[-1]) if lines else None, text


def fmt_time(seconds):
    if seconds is None:
        return "—"
    if seconds < 1e-3:
        return "%.1f µs" % (seconds * 1e6)
    if seconds < 1:
        return "%.1f ms" % (seconds * 1e3)
    return "%.2f s" % seconds


def fmt_mem(kib):
    return "—" if kib is None else "%.0f MB" % (kib * 1024 / 1e6)


def fmt_rate(value, unit):
    if value >= 1e6:
        return "%.2f M%s/s" % (value / 1e6, unit)
    if value >= 1e3:
        return "%.0f k%s/s" % (value / 1e3, unit)
    return "%.0f %s/s" % (value, unit)


class Bench:
    def __init__(self, build, fixtures, runs, full=False):
        self.build, self.fx, self.runs, self.full = build, fixtures, runs, full
        self.cli = os.path.join(build, "src", "cli", "kestrova-cli")
        self.scratch = tempfile.mkdtemp(prefix="kestrova-bench-")
        self.env = dict(os.environ)
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.scratch, "runtime")
        self.env["KESTROVA_PUBLIC_IMAGE_CACHE"] = os.path.join(self.scratch, "image_cache")
        self.env["KESTROVA_PUBLIC_PROFILE_DIR"] = os.path.join(self.scratch, "default-profile")
        self.env["LC_ALL"] = "C.UTF-8"
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.results = []

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def profile(self, name):
        return os.path.join(self.fx, "profiles", name)

    def file(self, name):
        return os.path.join(self.fx, "files", name)

    def size_of(self, path):
        return os.path.getsize(path)

    def time_command(self, op, size, argv, budget_s=None, budget_text="—", items=None, unit="rows",
                     bytes_=None, prepare=None, note="", check=None):
        walls, peak = [], 0
        out = b""
        for _ in range(self.runs):
            wall, rss, out = run_measured(argv, self.env, prepare)
            walls.append(wall)
            peak = max(peak, rss or 0)
        if check:
            check(out)
        med = statistics.median(walls)
        if items:
            throughput = fmt_rate(items / med, unit)
        elif bytes_:
            throughput = "%.0f MB/s" % (bytes_ / med / 1e6)
        else:
            throughput = "—"
        verdict = "—" if budget_s is None else ("meets" if med <= budget_s else "MISSES")
        self.results.append(Result(op, size, med, peak, throughput, budget_text, verdict, note))
        print("  %-44s %10s  (runs: %s)" % (op + " " + size, fmt_time(med), ", ".join(fmt_time(w) for w in walls)),
              file=sys.stderr, flush=True)
        return out

    def compare_with_peer(self, peer, argv, goal):
        """Times `argv` doing the same job as the row just timed (median of as many runs) and
        adds the ratio of the two to the row's note; the ratio is the row's verdict."""
        row = self.results[-1]
        walls = [run_measured(argv, self.env)[0] for _ in range(self.runs)]
        ours, theirs = row.wall, statistics.median(walls)
        ratio = ours / theirs
        row.note = "; ".join(filter(None, [row.note, "peer (%s): %s, ratio %.3f (goal ≤ %.2f)" % (
            peer, fmt_time(theirs), ratio, goal)]))
        row.verdict = "meets" if ratio <= goal else "MISSES"
        print("  %-44s %10s  ratio %.3f" % ("  peer: " + peer, fmt_time(theirs), ratio), file=sys.stderr, flush=True)

    def cli_args(self, profile_dir, *args):
        return [self.cli, "--profile-dir", profile_dir] + list(args)

    def commands(self, only):
        def wanted(word):
            return not only or only in word

        large = os.path.join(self.profile("large"), "profile.json")
        if wanted("process"):
            empty = os.path.join(self.scratch, "empty-profile")
            os.makedirs(empty, exist_ok=True)
            self.time_command("process start-up (profile path)", "no profile file",
                              self.cli_args(empty, "profile", "path"), None, "—",
                              note="fixed cost in every kestrova-cli row")
        if wanted("profile"):
            self.time_command("profile show (load)", "100k items + 100k sales, %.0f MB" % (self.size_of(large) / 1e6),
                              self.cli_args(self.profile("large"), "profile", "show"), 0.3, "≤ 0.3 s (load)",
                              bytes_=self.size_of(large))
            round_trip = os.path.join(self.scratch, "round-trip")
            os.makedirs(round_trip, exist_ok=True)
            self.time_command("profile import (load + save)", "same file",
                              self.cli_args(round_trip, "profile", "import", large), 0.6,
                              "≤ 0.6 s (0.3 load + 0.3 save)", bytes_=2 * self.size_of(large))
        if wanted("inventory"):
            for rows, name in ((100000, "inventory_100k.csv"), (1000000, "inventory_1m.csv")):
                label = "100k" if rows == 100000 else "1M"
                # Simplification runs about 30 µs a title: at 1M rows only when asked for.
                for simplify in (False, True) if rows == 100000 or self.full else (False,):
                    profile = self.profile("intake-simplify" if simplify else "intake")
                    budget = None if simplify else rows / 1e6
                    self.time_command(
                        "inventory import CSV, simplify %s" % ("on" if simplify else "off"),
                        "%s rows, %.0f MB" % (label, self.size_of(self.file(name)) / 1e6),
                        self.cli_args(profile, "inventory", "import", self.file(name)), budget,
                        "≥ 1M rows/s" if not simplify else "—", items=rows,
                        note="prints every row's line" if rows == 1000000 and not simplify else "")
            xlsx = self.file("inventory_100k.xlsx")
            self.time_command("inventory import .xlsx (openpyxl)", "100k rows, %.1f MB" % (self.size_of(xlsx) / 1e6),
                              self.cli_args(self.profile("xlsx"), "inventory", "import", xlsx), 1.0, "≤ 1 s",
                              items=100000)
            self.compare_with_peer("openpyxl read-only, same rules",
                                   [PYTHON, os.path.join(HERE, "peer_xlsx_import.py"), xlsx], 0.05)
        if wanted("sales"):
            pristine = self.profile("pos")
            work = os.path.join(self.scratch, "pos")

            def fresh_pos_profile():
                shutil.rmtree(work, ignore_errors=True)
                shutil.copytree(pristine, work)

            self.time_command("sales import POS CSV (load + import + save)", "100k rows on 100k items",
                              self.cli_args(work, "sales", "import", self.file("pos_100k.csv")), None, "—",
                              items=100000, prepare=fresh_pos_profile)
            sales = os.path.join(self.profile("sales-1m"), "profile.json")
            self.time_command("sales summary (load + summary)", "1M sales, %.0f MB profile" % (self.size_of(sales) / 1e6),
                              self.cli_args(self.profile("sales-1m"), "sales", "summary", "--date", "2024-03-06"),
                              None, "≤ 1 s (summary)", items=1000000, unit="sales",
                              note="the summary alone: see core rows")
        if wanted("image"):
            cache = self.env["KESTROVA_PUBLIC_IMAGE_CACHE"]
            self.time_command("image prepare", "6000×4000 JPEG, %.1f MB" % (self.size_of(self.file("photo_24mp.jpg")) / 1e6),
                              self.cli_args(self.profile("intake"), "image", "prepare", self.file("photo_24mp.jpg")),
                              1.0, "≤ 1 s", prepare=lambda: shutil.rmtree(cache, ignore_errors=True))
        if wanted("knowledge"):
            self.time_command("knowledge (process + load + retrieval)", "10 connectors, 1000 items",
                              self.cli_args(self.profile("knowledge"), "knowledge", QUERY), None,
                              "≤ 10 ms (retrieval)", note="retrieval alone: see core rows")
        if wanted("startup"):
            self.startup()

    def startup(self):
        program = os.path.join(self.build, "bench", "kestrova-bench-startup")
        to_paint, walls, peak, inside = [], [], 0, []
        for i in range(self.runs):
            folder = os.path.join(self.scratch, "startup-%d" % i)
            launched = time.time_ns()
            wall, rss, out = run_measured([program, folder], self.env)
            values = dict(line.split("=", 1) for line in out.decode().split() if "=" in line)
            to_paint.append((int(values["first_paint_epoch_ns"]) - launched) / 1e9)
            inside.append(int(values["first_paint_ms"]) / 1e3)
            walls.append(wall)
            peak = max(peak, rss or 0)
        med = statistics.median(to_paint)
        self.results.append(Result("desktop start-up to first paint", "new profile: setup wizard", med, peak, "—",
                                   "≤ 0.3 s", "meets" if med <= 0.3 else "MISSES",
                                   "in main(): %s; whole process with exit: %s" %
                                   (fmt_time(statistics.median(inside)), fmt_time(statistics.median(walls)))))
        print("  %-44s %10s" % ("start-up", fmt_time(med)), file=sys.stderr, flush=True)


# Core operations: (program, filter regex, rows to report). Each row is
# (benchmark name, operation, size, budget seconds or None, budget text, items or None, unit).
CORE = [
    ("bench_profile", "BM_Profile(Load|Save)/", [
        ("BM_ProfileLoad/records:50000", "profile load", "50k items + 50k sales", None, "—", None, ""),
        ("BM_ProfileLoad/records:100000", "profile load", "100k items + 100k sales", 0.3, "≤ 0.3 s", None, ""),
        ("BM_ProfileSave/records:50000", "profile save (incl. fsync)", "50k items + 50k sales", None, "—", None, ""),
        ("BM_ProfileSave/records:100000", "profile save (incl. fsync)", "100k items + 100k sales", 0.3, "≤ 0.3 s", None, ""),
    ]),
    ("bench_intake", "BM_(CsvImport/simplify:0|XlsxImport|DuplicateDetection)", [
        ("BM_CsvImport/simplify:0/iterations:2", "CSV import, simplify off", "1M rows", 1.0, "≥ 1M rows/s", 1000000, "rows"),
        ("BM_XlsxImport/iterations:3", "xlsx import (shared strings)", "100k rows", 1.0, "≤ 1 s", 100000, "rows"),
        ("BM_DuplicateDetection_AllNew/rows:500000/iterations:2", "duplicate detection, all new", "500k rows + 100k stock", None, "linear", 500000, "rows"),
        ("BM_DuplicateDetection_AllNew/rows:1000000/iterations:2", "duplicate detection, all new", "1M rows + 100k stock", None, "linear", 1000000, "rows"),
    ]),
    ("bench_sales", "BM_SummarizeSales1M", [
        ("BM_SummarizeSales1M/100", "weekly summary", "1M sales, all in the week", 1.0, "≤ 1 s", 1000000, "sales"),
        ("BM_SummarizeSales1M/10", "weekly summary", "1M sales, a tenth in the week", 1.0, "≤ 1 s", 1000000, "sales"),
    ]),
    ("bench_knowledge", "BM_Retrieve_(Connectors|Items)", [
        ("BM_Retrieve_Connectors/connectors:10", "knowledge retrieval", "10 connectors, 1k items", 0.010, "≤ 10 ms", None, ""),
        ("BM_Retrieve_Connectors/connectors:40", "knowledge retrieval", "40 connectors, 1k items", None, "linear", None, ""),
        ("BM_Retrieve_Items/items:1000", "knowledge retrieval (items series)", "10 connectors, 1k items", None, "—", None, ""),
        ("BM_Retrieve_Items/items:100000", "knowledge retrieval (items series)", "10 connectors, 100k items", 0.010, "≤ 10 ms", None, ""),
    ]),
    ("bench_image", "BM_PrepareImage_24MP_Jpeg/", [
        ("BM_PrepareImage_24MP_Jpeg/real_time", "prepare_image", "6000×4000 JPEG", 1.0, "≤ 1 s", None, ""),
    ]),
]

RATIOS = [
    ("profile load", "BM_ProfileLoad/records:50000", "BM_ProfileLoad/records:100000", 2.0),
    ("profile save", "BM_ProfileSave/records:50000", "BM_ProfileSave/records:100000", 2.0),
    ("duplicate detection", "BM_DuplicateDetection_AllNew/rows:500000/iterations:2",
     "BM_DuplicateDetection_AllNew/rows:1000000/iterations:2", 2.0),
    ("knowledge retrieval (connectors)", "BM_Retrieve_Connectors/connectors:10", "BM_Retrieve_Connectors/connectors:40", 4.0),
    ("knowledge retrieval (items)", "BM_Retrieve_Items/items:1000", "BM_Retrieve_Items/items:100000", 100.0),
]

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def plain_name(name):
    """A benchmark's name without the run settings Google Benchmark appends to it."""
    parts = [p for p in name.split("/")
             if not p.startswith(("min_time:", "iterations:", "repeats:")) and p not in ("real_time", "manual_time")]
    return "/".join(parts)


def run_core(bench, only):
    times = {}
    for program, regex, rows in CORE:
        if only and not any(only in r[1] for r in rows):
            continue
        path = os.path.join(bench.build, "bench", program)
        if not os.access(path, os.X_OK):
            print("  (%s not built)" % program, file=sys.stderr)
            continue
        print("  %s --benchmark_filter=%s" % (program, regex), file=sys.stderr, flush=True)
        out_json = os.path.join(bench.scratch, program + ".json")
        try:
            _, rss, _ = run_measured([path, "--benchmark_filter=" + regex, "--benchmark_out=" + out_json,
                                      "--benchmark_out_format=json"], bench.env)
        except RuntimeError as e:
            print("  %s" % e, file=sys.stderr)
            continue
        try:
            with open(out_json) as f:
                data = json.load(f)
        except (OSError, ValueError) as e:
            print("  %s wrote no results: %s" % (program, e), file=sys.stderr)
            continue
        by_name = {plain_name(b["name"]): b for b in data["benchmarks"]}
        for name, op, size, budget_s, budget_text, items, unit in rows:
            name = plain_name(name)
            b = by_name.get(name)
            if not b or b.get("error_occurred"):
                bench.results.append(Result(op + " [core]", size, None, None, "—", budget_text, "not run"))
                continue
            seconds = b["real_time"] * UNIT_SECONDS[b.get("time_unit", "ns")]
            times[name] = seconds
            if items:
                throughput = fmt_rate(items / seconds, unit)
            elif "bytes_per_second" in b:
                # Google Benchmark divides by processor time; the table is about wall time.
                cpu = b.get("cpu_time", b["real_time"])
                throughput = "%.0f MB/s" % (b["bytes_per_second"] * cpu / b["real_time"] / 1e6)
            else:
                throughput = "—"
            peak = b.get("peak_rss_MB") or b.get("peak_rss_MiB")
            peak_kib = None if peak is None else peak * (1e6 if "peak_rss_MB" in b else 1048576) / 1024
            verdict = "—" if budget_s is None else ("meets" if seconds <= budget_s else "MISSES")
            bench.results.append(Result(op + " [core]", size, seconds, peak_kib, throughput, budget_text, verdict,
                                        "program peak %s" % fmt_mem(rss) if peak_kib is None else ""))
    return times


def print_table(results, times):
    print("| Operation | Size | Median wall | Peak memory | Throughput | Budget | Verdict | Note |")
    print("|---|---|---:|---:|---:|---|---|---|")
    for r in results:
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (r.op, r.size, fmt_time(r.wall), fmt_mem(r.rss_kib),
                                                              r.throughput, r.budget, r.verdict, r.note))
    lines = []
    for label, small, large, size_ratio in RATIOS:
        small, large = plain_name(small), plain_name(large)
        if small in times and large in times and times[small] > 0:
            ratio = times[large] / times[small]
            growth = "linear or better" if ratio <= size_ratio * 1.25 else "FASTER THAN LINEAR"
            lines.append("| %s | %.0f× | %.2f× | %s |" % (label, size_ratio, ratio, growth))
    if lines:
        print()
        print("| Growth | Size ratio | Time ratio | Reading |")
        print("|---|---:|---:|---|")
        for line in lines:
            print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("fixtures")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", default="")
    parser.add_argument("--no-core", action="store_true")
    parser.add_argument("--full", action="store_true", help="also the 1M-row import with simplification")
    args = parser.parse_args()
    bench = Bench(os.path.abspath(args.build), os.path.abspath(args.fixtures), args.runs, args.full)
    try:
        print("Whole commands (%d runs each):" % args.runs, file=sys.stderr, flush=True)
        bench.commands(args.only)
        times = {}
        if not args.no_core:
            print("Core operations (Google Benchmark):", file=sys.stderr, flush=True)
            times = run_core(bench, args.only)
        print()
        print_table(bench.results, times)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
