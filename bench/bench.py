#!/usr/bin/env python3
"""Footprint of Tavrin.exe against a bare Win32 tray program, side by side under one Wine.

Started by scripts/bench inside an Xvfb and Wine prefix of its own. Each round starts the three
programs one after the other (in alternating order) through BenchLaunch.exe, which reports the
time until WaitForInputIdle; once the last has settled, it reads the resident and anonymous memory
of each one's process from /proc, then over one idle window that all three share the CPU time (the
scheduler's account) and the voluntary context switches of all its threads. Prints the median of each figure and the ratio
Tavrin / floor, and beside them the floor built with Tavrin's manifest (common controls 6 for
visual styles), which separates what the visual styles cost from what Tavrin itself adds. A round
also starts each program --starts more times, in turns, for the start-up figure alone: its median
is over every start of the run, since one start moves by tens of milliseconds from the next.

Before that, the step builds of the three programs (compiled with TAVRIN_START_STEPS) are started
the same way, a few rounds each, and write the performance counter's reading at each step of
their start-up; printed as one table per program, each step's median time from the start and its
median cost, with the moment WaitForInputIdle returned in the launcher among them.

Every start finds the same desktop: a holder (BenchLaunch.exe --hold) keeps Wine's desktop open
for the whole run, and each measured program, once ended, is gone and a pause has passed before
the next one starts, so that no start waits on the desktop's work for the one before it.
"""
import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import tempfile
import time


def linux_pid_of(marker, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    cmdline = f.read().decode("utf-8", "replace")
            except OSError:
                continue
            if marker in cmdline and "BenchLaunch" not in cmdline:
                return int(entry)
        time.sleep(0.1)
    raise RuntimeError(f"no process found for {marker}")


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """Time on a processor of all the process's threads, from the scheduler's own account in
    nanoseconds where the kernel keeps one: utime and stime count in ticks of 10 ms, a few of
    which make an idle minute, so that one tick more or less moves the figure by a third."""
    if not os.path.exists("/proc/self/schedstat"):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def voluntary_switches(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            total += status_kb(f"{pid}/task/{tid}", "voluntary_ctxt_switches")
        except OSError:
            pass
    return total


# Time for Wine's desktop and notification area to finish with a program that was just ended
# (its windows, its icon) before the next one starts, so that no start overlaps that work. Two
# seconds before, which made the spread of the starts no narrower than one does.
GAP_AFTER_END = 1.0


def end(pid, signal_sent=False):
    """Ends only the process this round started, then waits until it is gone and the desktop has
    finished with it."""
    if not signal_sent:
        os.kill(pid, 15)
    deadline = time.monotonic() + 10
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(GAP_AFTER_END)


def launch(wine, launcher, exe, workdir):
    """Starts a copy of `exe` of its own through the launcher: (ms until WaitForInputIdle, pid)."""
    folder = tempfile.mkdtemp(prefix=f"bench-{os.path.splitext(os.path.basename(exe))[0]}-", dir=workdir)
    copy = os.path.join(folder, os.path.basename(exe))
    shutil.copy(exe, copy)
    # Output through a file: the started program inherits the launcher's standard handles, and
    # a pipe would stay open for as long as it runs.
    with tempfile.TemporaryFile(mode="w+") as out:
        code = subprocess.run([wine, launcher, copy], stdout=out, stderr=subprocess.DEVNULL, timeout=120).returncode
        out.seek(0)
        text = out.read()
    if code != 0:
        raise RuntimeError(f"launch of {exe} failed")
    return float(text.strip().splitlines()[-1].split()[0]), linux_pid_of(os.path.basename(folder))


def start_only(wine, launcher, programs, count, workdir):
    """count more starts of each program, in turns, for the start-up figure alone: one launcher
    makes them all, each from a copy of its own, and ends each copy before the next start.
    [(name, ms until WaitForInputIdle)]."""
    copies = []
    for _, exe in programs:
        folder = tempfile.mkdtemp(prefix=f"starts-{os.path.splitext(os.path.basename(exe))[0]}-", dir=workdir)
        copies.append(os.path.join(folder, os.path.basename(exe)))
        shutil.copy(exe, copies[-1])
    with tempfile.TemporaryFile(mode="w+") as out, tempfile.TemporaryFile(mode="w+") as err:
        code = subprocess.run([wine, launcher, "--starts", str(count), str(round(GAP_AFTER_END * 1000))] + copies,
                              stdout=out, stderr=err, timeout=120 * count * len(programs)).returncode
        out.seek(0)
        lines = out.read().split()
        err.seek(0)
        said = [line for line in err.read().splitlines() if line.startswith("BenchLaunch:")]
    if code != 0:
        raise RuntimeError(f"the launcher's starts failed with {code}: {' '.join(said)}")
    for line in said:
        print(f"left out: {line}", flush=True)
    return [(programs[int(index)][0], float(ms)) for index, ms in zip(lines[0::2], lines[1::2])]


def measure_together(wine, launcher, programs, workdir, settle, idle):
    """Starts each program in turn and, once the last has settled, reads every one's memory and
    then its CPU time and wake-ups over one idle window they share, so that whatever else the
    machine does meanwhile falls on all of them alike: {name: figures}."""
    started = []
    try:
        for name, exe in programs:
            startup_ms, pid = launch(wine, launcher, exe, workdir)
            started.append((name, exe, pid, startup_ms))
        time.sleep(settle)
        memory = {name: (status_kb(pid, "VmRSS"), status_kb(pid, "RssAnon")) for name, _, pid, _ in started}
        before = {name: (cpu_seconds(pid), voluntary_switches(pid)) for name, _, pid, _ in started}
        t0 = time.monotonic()
        time.sleep(idle)
        after = {name: (cpu_seconds(pid), voluntary_switches(pid)) for name, _, pid, _ in started}
        t1 = time.monotonic()
    finally:
        for _, _, pid, _ in started:
            os.kill(pid, 15)
        for _, _, pid, _ in started:
            end(pid, signal_sent=True)
    return {name: {
        "rss": memory[name][0],
        "anon": memory[name][1],
        "cpu": (after[name][0] - before[name][0]) * 1000.0,
        "wakeups": (after[name][1] - before[name][1]) / (t1 - t0),
        "startup": startup_ms,
        "size": os.path.getsize(exe) / 1024.0,
    } for name, exe, _, startup_ms in started}


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def measure_steps(wine, launcher, exe, workdir):
    """One start of a step build: [(step, message, ms from the launcher's start)], and the ms at
    which WaitForInputIdle returned."""
    folder = tempfile.mkdtemp(prefix=f"steps-{os.path.splitext(os.path.basename(exe))[0]}-", dir=workdir)
    copy = os.path.join(folder, os.path.basename(exe))
    shutil.copy(exe, copy)
    record = os.path.join(folder, "steps.txt")
    env = dict(os.environ, TAVRIN_START_STEPS=windows_path(record))
    with tempfile.TemporaryFile(mode="w+") as out:
        code = subprocess.run([wine, launcher, copy], stdout=out, stderr=subprocess.DEVNULL, env=env,
                              timeout=120).returncode
        out.seek(0)
        text = out.read()
    if code != 0:
        raise RuntimeError(f"launch of {exe} failed")
    _, start, created, idle = (float(v) for v in text.strip().splitlines()[-1].split())
    pid = linux_pid_of(os.path.basename(folder))
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(record):
            if time.monotonic() > deadline:
                raise RuntimeError(f"{exe} wrote no steps")
            time.sleep(0.05)
    finally:
        end(pid)
    frequency = None
    steps = []
    with open(record) as f:
        for line in f:
            name, value, ticks = line.rstrip("\n").split("\t")
            if name == "frequency":
                frequency = float(ticks)
            else:
                steps.append((name, int(value), float(ticks)))
    ms = lambda ticks: (ticks - start) * 1000.0 / frequency
    return [("launcher: CreateProcess returned", 0, ms(created))] + \
        [(name, value, ms(ticks)) for name, value, ticks in steps], ms(idle)


MESSAGES = {0x0113: "WM_TIMER", 0x000F: "WM_PAINT", 0x8001: "WM_APP+1", 0x0012: "WM_QUIT"}


def step_table(title, runs):
    """Medians over the rounds of each step's time from the start and of its cost (the time since
    the step before it in the same round). A step that recurs (the loop's) is told apart by its
    occurrence."""
    rows = {}  # key -> (label, [at], [cost])
    order = []
    idle_at = []
    # Where no program has Wine's desktop open, the next one starts it and waits for it, and
    # that wait lets WaitForInputIdle return before the program's own first wait: such a round
    # says nothing of start-up.
    kept = [(steps, idle) for steps, idle in runs
            if idle >= min((at for name, _, at in steps if name == "loop: asks for a message"), default=0)]
    dropped = len(runs) - len(kept)
    runs = kept
    for steps, idle in runs:
        idle_at.append(idle)
        seen = {}
        previous = 0.0
        for name, value, at in steps:
            label = name
            if name == "loop: took a message":
                label += " " + MESSAGES.get(value, f"0x{value:04X}")
            seen[label] = seen.get(label, 0) + 1
            key = (label, seen[label])
            if key not in rows:
                rows[key] = (label, [], [])
                order.append(key)
            rows[key][1].append(at)
            rows[key][2].append(at - previous)
            previous = at
    idle = statistics.median(idle_at)
    print(f"{title}: {len(runs)} rounds, median ms from the launcher's CreateProcess"
          + (f"; {dropped} more left out, where WaitForInputIdle returned before the first wait" if dropped else ""))
    print()
    print("| step | at (ms) | step (ms) | rounds |")
    print("|---|---:|---:|---:|")
    idle_printed = False
    for key in order:
        label, at, cost = rows[key]
        if not idle_printed and statistics.median(at) > idle:
            print(f"| *WaitForInputIdle returned* | {idle:.1f} | | {len(idle_at)} |")
            idle_printed = True
        print(f"| {label} | {statistics.median(at):.1f} | {statistics.median(cost):.2f} | {len(at)} |")
    if not idle_printed:
        print(f"| *WaitForInputIdle returned* | {idle:.1f} | | {len(idle_at)} |")
    print()


ROWS = [
    ("rss", "resident memory after settle", "KiB", 1.15),
    ("anon", "anonymous (private) memory after settle", "KiB", 1.15),
    ("cpu", "CPU time over the idle window", "ms", 1.10),
    ("wakeups", "wake-ups (voluntary switches)", "/s", 1.10),
    ("startup", "start until WaitForInputIdle", "ms", 1.20),
    ("size", "executable size", "KiB", 2.00),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--tavrin", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--styled-floor", required=True)
    parser.add_argument("--tavrin-steps")
    parser.add_argument("--floor-steps")
    parser.add_argument("--styled-floor-steps")
    parser.add_argument("--step-rounds", type=int, default=9)
    parser.add_argument("--rounds", type=int, default=5)
    # One start moves by tens of milliseconds from one to the next: a round also starts each
    # program this many more times, in turns, for the start-up figure alone.
    parser.add_argument("--starts", type=int, default=19)
    parser.add_argument("--settle", type=float, default=10.0)
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--arch", default="")
    args = parser.parse_args()
    begun = time.monotonic()

    workdir = tempfile.mkdtemp(prefix="tavrin-bench-")
    results = {"floor": [], "styled": [], "tavrin": []}
    starts = {n: [] for n in results}  # every start's ms until WaitForInputIdle
    step_programs = [(n, e) for n, e in (("Tavrin", args.tavrin_steps),
                                         ("floor with common controls 6", args.styled_floor_steps),
                                         ("floor", args.floor_steps)) if e]
    step_runs = {n: [] for n, _ in step_programs}
    # Keeps Wine's desktop open from here to the end: it would close a second after each
    # measured program ends, and the next start would wait for it to open again.
    holder = subprocess.Popen([args.wine, args.launcher, "--hold"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        if step_programs:  # the first start warms the caches; its round is not counted
            measure_steps(args.wine, args.launcher, step_programs[-1][1], workdir)
        for r in range(args.step_rounds if step_programs else 0):
            order = step_programs if r % 2 == 0 else list(reversed(step_programs))
            for name, exe in order:
                step_runs[name].append(measure_steps(args.wine, args.launcher, exe, workdir))
            print(f"step round {r + 1}/{args.step_rounds} done", flush=True)
        if step_programs and args.step_rounds:
            print()
            print(f"Start-up steps, {datetime.date.today()}; {args.arch} step builds")
            print()
            for name, _ in step_programs:
                step_table(name, step_runs[name])
        for r in range(args.rounds):
            order = [("floor", args.floor), ("styled", args.styled_floor), ("tavrin", args.tavrin)]
            if r % 2:
                order.reverse()
            if args.starts:
                for name, ms in start_only(args.wine, args.launcher, order, args.starts, workdir):
                    starts[name].append(ms)
            together = measure_together(args.wine, args.launcher, order, workdir, args.settle, args.idle)
            for name, _ in order:
                results[name].append(together[name])
                starts[name].append(together[name]["startup"])
                print(f"round {r + 1}/{args.rounds} {name}: {together[name]}", flush=True)
    finally:
        holder.terminate()  # only the holder this run started
        holder.wait()
        shutil.rmtree(workdir, True)

    if args.rounds == 0:
        print_duration(begun)
        return
    median = {n: {k: statistics.median(m[k] for m in runs) for k in runs[0]} for n, runs in results.items()}
    for n in median:
        median[n]["startup"] = statistics.median(starts[n])
    print()
    print(f"Footprint, {datetime.date.today()}, {args.rounds} rounds, settle {args.settle:g} s, "
          f"idle window {args.idle:g} s; {args.arch} build under {subprocess.run([args.wine, '--version'], capture_output=True, text=True).stdout.strip()}, "
          f"{platform.node()} ({os.cpu_count()} cores, Linux {platform.release()})")
    print()
    def ratio(a, b):
        return a / b if b else float("inf") if a else 1.0

    print("| figure (median) | floor | Tavrin | Tavrin / floor | target | floor with common controls 6 | Tavrin / that |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for key, label, unit, target in ROWS:
        floor, styled, tavrin = (median[n][key] for n in ("floor", "styled", "tavrin"))
        print(f"| {label} ({unit}) | {floor:.1f} | {tavrin:.1f} | {ratio(tavrin, floor):.2f} | {target:.2f} "
              f"| {styled:.1f} | {ratio(tavrin, styled):.2f} |")
    print()
    print(f"Start-up over {len(starts['tavrin'])} starts of each ({args.rounds} rounds of 1 + {args.starts}, "
          "in turns): " + ", ".join(f"{label} {min(starts[n]):.0f} to {max(starts[n]):.0f} ms"
                                   for n, label in (("floor", "the floor"),
                                                    ("styled", "the floor with common controls 6"),
                                                    ("tavrin", "Tavrin"))))

    print_duration(begun)


def print_duration(begun):
    seconds = round(time.monotonic() - begun)
    print()
    print(f"The whole run took {seconds // 60} min {seconds % 60} s.")


if __name__ == "__main__":
    main()
