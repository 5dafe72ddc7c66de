#!/usr/bin/env python3
"""Fails when production code calls the host outside its doors.

survproc reaches the host through the service tables of its HostInstance
(`host_table<...>`, `g_host->services`) and through the extension kernel
(`g_kernel`, `g_host->kernel`); every such call is a wrapper in
support/host/. vqnpmle gets its
own kernel (`g_npmle_kernel`) through its exports and calls it in the two
files that make and release its instances. The kernel's type
(`ExtensionKernel`) is named only in those places (and in public/, which
declares the exports), so that no kernel is handed on past them. Objects that a door hands back
(pools, events, threads, journals, the national-language service, loaded
extensions) are called through their own operations by their owners; this
check does not look at them.

Comments are not looked at; tests/ and fuzz/ folders are not production.
"""
import os
import re
import sys

# The production folders read.
FOLDERS = ["support/", "design/", "procedure/", "public/", "estimation/"]

# (pattern, what it is, where it is allowed: folders or files).
RULES = [
    (re.compile(r"\bg_kernel\b"), "the module's extension kernel",
     ["support/host/"]),
    (re.compile(r"\bg_host\s*->\s*kernel\b"), "the module's extension kernel",
     ["support/host/"]),
    (re.compile(r"\bhost_table\s*<"), "a host service table",
     ["support/host/"]),
    (re.compile(r"\bg_host\s*->\s*services\b"), "a host service table",
     ["support/host/"]),
    (re.compile(r"\bg_npmle_kernel\b"), "the estimation extension's kernel",
     ["estimation/npmle_exports.cpp", "estimation/npmle_instance.cpp",
      "estimation/npmle_internal.h"]),
    # A kernel handed on under another name (a parameter, a local) is a
    # way past the doors as well: the type is named only where the kernel
    # may be called, and in the exports' declarations.
    (re.compile(r"\bExtensionKernel\b"), "an extension kernel",
     ["support/host/", "public/", "estimation/npmle_exports.cpp",
      "estimation/npmle_instance.cpp", "estimation/npmle_internal.h"]),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc", ".inl")  # as tools/layers reads
LINE_COMMENT = re.compile(r"//.*$")
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)


def allowed(rel, places):
    return any(rel == p or (p.endswith("/") and rel.startswith(p)) for p in places)


def code_lines(text):
    # Block comments become blank lines so that line numbers stay true.
    text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    for lineno, line in enumerate(text.split("\n"), 1):
        yield lineno, LINE_COMMENT.sub("", line)


def main(root):
    faults = []
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = sorted(d for d in dirnames if d not in ("tests", "fuzz"))
            for fn in sorted(filenames):
                if not fn.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, fn)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for lineno, line in code_lines(text):
                    for pattern, what, places in RULES:
                        if pattern.search(line) and not allowed(rel, places):
                            faults.append(f"{rel}:{lineno}: calls {what} outside "
                                          f"{', '.join(places)}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} host call(s) outside the doors")
        return 1
    print("host doors: every host call goes through a door")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
