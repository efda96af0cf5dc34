#!/usr/bin/env python3
"""Compares two harvested libraries file for file and byte for byte.

Usage: compare_libraries.py LINUX_DIR WINDOWS_DIR [RUN_FORM...]

Each RUN_FORM is a spelling (UTF-8 in the argument, matched as UTF-8 and as GBK bytes) of a run
directory that a record may hold: where one appears it is compared as the same placeholder, and
the path that follows it is compared with "/" and "\\" as the same separator. Prints every difference; exits 1 when there is one.
"""
import os
import sys


def tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            files[os.fsencode(os.path.relpath(path, root))] = path
    return files


def slashes_after_run(line):
    """The line with the separators after the run directory written "/": a path below the run
    directory is the same path whichever separator the platform writes. GBK-aware, so that a
    character whose second byte is 0x5C stays as it is."""
    at = line.find(b"\0RUN\0")
    if at < 0:
        return line
    head, rest = line[:at + 5], line[at + 5:]
    out = bytearray()
    i = 0
    while i < len(rest):
        c = rest[i]
        if 0x81 <= c <= 0xFE and i + 1 < len(rest):
            out += rest[i:i + 2]
            i += 2
            continue
        out.append(0x2F if c == 0x5C else c)
        i += 1
    return head + bytes(out)


def neutral(data, forms):
    for form in forms:
        data = data.replace(form, b"\0RUN\0")
    return b"\n".join(slashes_after_run(line) for line in data.split(b"\n"))


def main():
    linux_root, windows_root = sys.argv[1], sys.argv[2]
    forms = []
    for form in sys.argv[3:]:
        for encoding in ("utf-8", "gbk"):
            try:
                forms.append(form.encode(encoding))
            except UnicodeEncodeError:
                pass
    forms.sort(key=len, reverse=True)
    linux, windows = tree(linux_root), tree(windows_root)
    problems = []
    for name in sorted(set(linux) | set(windows)):
        shown = name.decode("utf-8", "backslashreplace")
        if name not in windows:
            problems.append("only in the Linux library: " + shown)
        elif name not in linux:
            problems.append("only in the Windows library: " + shown)
        else:
            with open(linux[name], "rb") as a, open(windows[name], "rb") as b:
                left, right = a.read(), b.read()
            left, right = neutral(left, forms), neutral(right, forms)
            if left != right:
                problems.append("differs: %s (%d and %d bytes)" % (shown, len(left), len(right)))
                pairs = zip(left.splitlines(), right.splitlines())
                for a, b in [pair for pair in pairs if pair[0] != pair[1]][:3]:
                    problems.append("  Linux:   %r\n  Windows: %r" % (a, b))
    for problem in problems:
        print(problem)
    print("%d files in the Linux library, %d in the Windows library, %d differences"
          % (len(linux), len(windows), len(problems)))
    return 1 if problems or not linux else 0


if __name__ == "__main__":
    sys.exit(main())
