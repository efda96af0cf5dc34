#!/usr/bin/env python3
"""Checks what an interrupted lumora-harvest --json run left: its output and its library.

Usage: interrupted_run.py STATUS OUT_FILE ERR_FILE LIBRARY_DIR WINDOWS_LIBRARY_DIR

STATUS is the exit status the run must have ended with; WINDOWS_LIBRARY_DIR is LIBRARY_DIR as
the program saw it (the paths it wrote start with it). Checked:
- standard output is whole JSON lines: the novels, then one summary object, the last line, that
  says the run was interrupted, with STATUS, a "found" count above 0 and the stored novels;
- standard error says "已中断" once;
- the library holds no temporary file and no page cache, the archives in it are the stored
  novels', and every novel in the index (小说/ini/小说.ini) has its archive and its record.
Prints every finding; exits 1 when there is one.
"""
import json
import os
import sys

TEMPORARY_PREFIX = "~lumora-"
TEMPORARY_SUFFIX = ".tmp"


def local_path(windows_path, windows_root, root):
    if not windows_path.startswith(windows_root):
        return None
    rest = windows_path[len(windows_root):].replace("\\", "/").lstrip("/")
    return os.path.join(root, rest)


def index_entries(index_file):
    """The [小说] section of the index: title -> archive path as the program wrote it."""
    entries = {}
    section = None
    with open(index_file, "rb") as f:
        for raw in f.read().decode("gbk").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif section == "小说" and "=" in line:
                title, path = line.split("=", 1)
                entries[title] = path
    return entries


def main():
    status, out_file, err_file, root, windows_root = sys.argv[1:6]
    status = int(status)
    problems = []

    with open(out_file, encoding="utf-8") as f:
        text = f.read()
    if not text.endswith("\n"):
        problems.append("standard output does not end with a whole line")
    objects = []
    for line in text.splitlines():
        try:
            objects.append(json.loads(line))
        except ValueError:
            problems.append(f"not a JSON line: {line!r}")
    summaries = [o for o in objects if o.get("type") == "summary"]
    novels = [o for o in objects if o.get("type") == "novel"]
    stored = [o for o in novels if o.get("result") == "stored"]
    if len(summaries) != 1:
        problems.append(f"{len(summaries)} summary objects, not one")
    elif objects[-1] is not summaries[0]:
        problems.append("the summary object is not the last line")
    else:
        summary = summaries[0]
        if summary.get("interrupted") is not True:
            problems.append(f"the summary does not say interrupted: {summary}")
        if summary.get("exit") != status:
            problems.append(f"the summary's exit is not {status}: {summary}")
        if not summary.get("found", 0) > 0:
            problems.append(f"the summary found no novel: {summary}")
        if summary.get("stored") != len(stored):
            problems.append(f"the summary's stored is not the {len(stored)} novels stored")
    if not stored:
        problems.append("no novel was stored before the stop")

    with open(err_file, encoding="utf-8") as f:
        errors = f.read()
    if errors.count("已中断") != 1:
        problems.append(f'standard error says "已中断" {errors.count("已中断")} times')

    archives = set()
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            if name.startswith(TEMPORARY_PREFIX) and name.endswith(TEMPORARY_SUFFIX):
                problems.append(f"temporary file left: {path}")
            if name == "缓存":
                problems.append(f"page cache left: {path}")
        archives.update(os.path.join(folder, n) for n in names if n.endswith(".rar"))

    stored_archives = set()
    for novel in stored:
        path = local_path(novel["archive"], windows_root, root)
        if path is None:
            problems.append(f"stored outside the library: {novel['archive']}")
            continue
        stored_archives.add(path)
        if not os.path.isfile(path) or os.path.getsize(path) != novel["bytes"]:
            problems.append(f"the stored archive is missing or not whole: {path}")
    for path in sorted(archives - stored_archives):
        problems.append(f"an archive that was not reported stored: {path}")

    index_file = os.path.join(root, "小说", "ini", "小说.ini")
    entries = index_entries(index_file) if os.path.isfile(index_file) else {}
    if set(entries) != {novel["title"] for novel in stored}:
        problems.append(f"the index holds {sorted(entries)}, the run stored "
                        f"{sorted(n['title'] for n in stored)}")
    for title, archive in entries.items():
        path = local_path(archive, windows_root, root)
        if path is None or not os.path.isfile(path):
            problems.append(f"the index names a missing archive: {title}={archive}")
    for novel in stored:
        record = os.path.join(root, "小说", "ini", novel["kind"], novel["category"],
                              novel["title"] + ".ini")
        if not os.path.isfile(record):
            problems.append(f"no record for {novel['title']}: {record}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
