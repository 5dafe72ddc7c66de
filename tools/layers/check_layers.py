#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not use.

Every quoted #include in the source folders is read; the layer of a file is
the first entry of LAYERS whose folder holds it. A file may include its own
layer and the layers ALLOWED names for it, nothing else. Inside a layer that
SUBFOLDERS orders, a file may include its own subfolder and those below it;
an include upwards passes only when UPWARD declares it. Headers of the C++
library (angle brackets) are not looked at.
"""
import os
import re
import sys

# Most specific folder first: a file belongs to the first that holds it.
LAYERS = [
    ("hostif", "hostif/"),
    ("host-ext", "host/ext/"),
    ("host", "host/"),
    ("portable", "support/portable/"),
    ("host-doors", "support/host/"),
    ("support", "support/"),
    ("design", "design/"),
    ("procedure", "procedure/"),
    ("public", "public/"),
    ("estimation", "estimation/"),
]

# Which layers a layer may include besides itself.
# support/host/ holds the module's doors to the host: wrappers that see only
# hostif/. public/ holds the records both deliverables share and hostif/ the
# platform's interfaces and facts; neither calls anything above it, so the
# portable routines that take them may include them.
# The host's extensions are libraries of their own: the host does not
# include them, nor they the host.
ALLOWED = {
    "hostif": set(),
    "host": {"hostif"},
    "host-ext": {"hostif"},
    "portable": {"hostif", "public"},
    "host-doors": {"hostif"},
    "support": {"host-doors", "portable", "hostif"},
    "design": {"support", "host-doors", "portable", "hostif"},
    "procedure": {"design", "support", "host-doors", "portable", "hostif", "public"},
    "public": {"hostif"},
    "estimation": {"portable", "hostif", "public"},
}

# The subfolders of a layer, lowest first: a file may include headers of its
# own subfolder and of the subfolders before it ("" is the files directly in
# the layer's folder). A subfolder missing from its list fails the check, so
# a new one is placed before it is used.
SUBFOLDERS = {
    # proc_state.h and step_routines.h at the top of procedure/ are the
    # records and the routine list every part of the step shares, and the
    # files there include nothing of the subfolders.
    "procedure": ["", "grammar", "statements", "hazard_options", "tables",
                  "outdata", "summaries", "differences", "graphs",
                  "estimation_driver", "reader"],
    "design": ["records", "access", "naming", "constructed", "rows",
               "crossproducts", "effects", "model_stmt", "levelize"],
}

# Includes upwards inside a layer that are part of its design, each with the
# reason it cannot point down. (layer, from subfolder, to subfolder): reason.
# A declared edge that no include uses any more is reported (and should go).
UPWARD = {
    # design/access holds the LevelContext and the per-observation level
    # lookup, which checks the constructed members of each effect; the
    # constructed effects' preparation reads observations through that
    # lookup, so the two call each other whichever order they take.
    ("design", "access", "constructed"):
        "the level lookup checks constructed members and lag groups",
    # The effect chains are built inside the model statement's state, and
    # the statement's actions call the chain builders: the two call each
    # other.
    ("design", "effects", "model_stmt"):
        "the chain builders read and extend ModelStatementState "
        "(model_stmt_context.h) and name members with member_name",
}

# Edges outside the table that are known and have an owner; each goes when
# its reason does. (file, included header): reason.
PENDING = {}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for name, folder in LAYERS:
        if path.startswith(folder):
            return name
    return None


def subfolder_of(layer, path):
    """The subfolder of `path` inside its layer's folder ("" at the top)."""
    folder = dict(LAYERS)[layer]
    rest = path[len(folder):]
    return rest.split("/", 1)[0] if "/" in rest else ""


def check_subfolders(layer, rel, lineno, target, faults, used):
    order = SUBFOLDERS.get(layer)
    if order is None:
        return
    here = subfolder_of(layer, rel)
    there = subfolder_of(layer, target)
    for sub in (here, there):
        if sub not in order:
            faults.append(f"{rel}:{lineno}: subfolder \"{sub}\" of {layer} is "
                          f"not in SUBFOLDERS[\"{layer}\"]")
            return
    if order.index(there) <= order.index(here):
        return
    if (layer, here, there) in UPWARD:
        used.add((layer, here, there))
        return
    faults.append(f"{rel}:{lineno}: {layer}/{here} includes \"{target}\" of "
                  f"{layer}/{there}, a subfolder above it")


def main(root):
    faults = []
    used = set()
    for name, folder in LAYERS:
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            # Test sources and fuzz targets are not part of a layer.
            dirnames[:] = [d for d in dirnames if d not in ("tests", "fuzz")]
            for fn in sorted(filenames):
                if not fn.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(dirpath, fn)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                if layer_of(rel) != name:
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if "/" not in target:
                            # A header next to the file: same folder, same layer.
                            continue
                        to = layer_of(target)
                        if to is None:
                            faults.append(f"{rel}:{lineno}: includes \"{target}\", "
                                          f"which is in no layer")
                        elif (rel, target) in PENDING:
                            continue
                        elif to != name and to not in ALLOWED[name]:
                            faults.append(f"{rel}:{lineno}: {name} includes "
                                          f"\"{target}\" of layer {to}")
                        elif to == name:
                            check_subfolders(name, rel, lineno, target, faults, used)
    for fault in faults:
        print(fault)
    for layer, here, there in sorted(set(UPWARD) - used):
        if os.path.isdir(os.path.join(root, dict(LAYERS)[layer], here)):
            print(f"note: no include of {layer}/{here} uses the declared "
                  f"edge to {layer}/{there} any more; remove it from UPWARD")
    if faults:
        print(f"{len(faults)} include(s) cross the layers")
        return 1
    print("layers: every include is allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
