#!/usr/bin/env python3
"""Fails when the estimation extension starts threads or takes locks.

vqnpmle runs its parallel work as the row store's tasks and items only
(hostif/ext/vqrowstore.h): the store's threads, its blocks and its stages
keep that safe, and everything between two jobs runs on the calling
thread. A thread, mutex, condition variable or lock of the extension's own
(std::thread, std::mutex, pthread_*, ...) would run outside CPUCOUNT and
outside the store's guarantees; this check refuses them in estimation/.
std::atomic is not a lock and is not looked at. Comments are not looked at.
"""
import os
import re
import sys

FOLDER = "estimation/"
FORBIDDEN = re.compile(
    r"\bstd::(jthread|thread|mutex|recursive_mutex|timed_mutex|recursive_timed_mutex|shared_mutex|"
    r"shared_timed_mutex|condition_variable|condition_variable_any|lock_guard|unique_lock|scoped_lock|"
    r"shared_lock|call_once|async|counting_semaphore|binary_semaphore|barrier|latch)\b|\bpthread_\w+|"
    r"#\s*include\s*<(thread|mutex|condition_variable|shared_mutex|future|semaphore|barrier|latch|pthread\.h)>")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc", ".inl")
LINE_COMMENT = re.compile(r"//.*$")
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.S)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = []
    top = os.path.join(root, FOLDER)
    for folder, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in ("tests", "fuzz"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            # Block comments become blank lines so that line numbers stay true.
            text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
            for lineno, line in enumerate(text.split("\n"), 1):
                m = FORBIDDEN.search(LINE_COMMENT.sub("", line))
                if m:
                    found.append(f"{rel}:{lineno}: {m.group(0).strip()}")
    for f in found:
        print(f)
    if found:
        print(f"\n{len(found)} thread(s) or lock(s) of the extension's own: run the work as the row store's "
              "tasks or items")
        return 1
    print("check_extension_threads: the extension runs its parallel work through the row store only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
