"""Process trees, stopping them, and what /proc tells of a process."""

from __future__ import annotations

import os
import signal
import subprocess


def _children_of() -> dict[int, list[int]]:
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields after it may not.
        ppid = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    return children


def process_tree(pid: int) -> list[int]:
    """pid and all its living descendants."""
    children = _children_of()
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def status_number(pid: int, field: str) -> int:
    """The number a field of /proc/PID/status starts with: sizes such as VmRSS and VmHWM in KiB,
    counts such as Threads. KeyError when the process has no such field."""
    with open(f"/proc/{pid}/status", encoding="utf-8", errors="replace") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name == field:
                return int(value.split()[0])
    raise KeyError(f"no {field} in /proc/{pid}/status")


def smaps_rollup(pid: int) -> dict[str, int]:
    """The sizes of /proc/PID/smaps_rollup in KiB, by name (Rss, Pss, Private_Clean, ...); none for
    a process that maps nothing (one that has ended, say)."""
    with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8", errors="replace") as f:
        return {line.split(":")[0]: int(line.split()[1]) for line in f if line.strip().endswith("kB")}


def thread_names(pid: int) -> list[str]:
    """The names of the process's threads (cut to 15 bytes, as /proc keeps them), sorted; a thread
    that ends while they are read is left out."""
    names = []
    for entry in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{entry}/comm", encoding="utf-8", errors="replace") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return sorted(names)


def cpu_seconds(pid: int) -> float:
    """The user and system time the process has used, in seconds."""
    with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# The script engine's garbage collector in the UI process, where the web view delivers each message
# as a script value, starts its collector thread and a pool of marking threads (a few, by the
# number of cores) once those values pile up: the engine's own, bounded, and there with any heavy
# traffic. Their names as /proc shows them (cut to 15 bytes).
def is_engine_gc_thread(name: str) -> bool:
    return name == "HeapHelper" or name.endswith("ollector Thread")


def memory_and_threads(pid: int) -> dict:
    """The process's resident and proportional size (rss, pss, MiB) and threads (threads: all,
    ours: all but the script engine's collector pool)."""
    return {"rss": status_number(pid, "VmRSS") / 1024, "pss": smaps_rollup(pid)["Pss"] / 1024,
            "threads": status_number(pid, "Threads"),
            "ours": sum(1 for name in thread_names(pid) if not is_engine_gc_thread(name))}


def stop_process(proc: subprocess.Popen, grace: float = 3.0):
    """Ends a process started in a session of its own, with its process group and descendants."""
    if proc.poll() is None:
        leftovers = process_tree(proc.pid)
    else:
        leftovers = []
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                pass
        for pid in leftovers:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            proc.wait(timeout=grace)
            break
        except subprocess.TimeoutExpired:
            continue
    # A group can outlive its leader (the web view's helper processes).
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
