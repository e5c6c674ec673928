#!/usr/bin/env python3
"""Checks that the includes of the program folders follow the folder stack.

Usage: check_folder_stack.py [ROOT]

Reads every .cpp and .h file below ROOT (default: the source tree this
script belongs to) in the folders named in STACK and each quoted include in
them. An include is allowed when the folder it names is the including
file's own folder or one that STACK lists for it; a few folders may also
include single files of a folder they may not otherwise reach (FILES).
A quoted include outside the stack (a header of tests/, fuzz/ or bench/)
is never allowed; headers of the system and of libraries are included with
angle brackets and not read.
platform/host.h is the host layer's own: nothing outside platform/ includes
it. Every include against the stack is printed as "file: include" and the
exit status is 1; otherwise 0.
"""
import os
import re
import sys

DEZOK_BELOW_CONTROL = [
    "dezok/base", "dezok/select", "dezok/console", "dezok/integrity",
    "dezok/unpack", "dezok/archive", "dezok/extract",
]

# The folders each folder may include, besides itself. platform/ is below
# everything.
STACK = {
    "platform": [],
    "dezok/base": ["platform"],
    "dezok/select": ["dezok/base", "platform"],
    "dezok/console": ["dezok/base", "platform"],
    "dezok/integrity": ["dezok/base", "platform"],
    "dezok/unpack": ["dezok/base", "dezok/integrity", "platform"],
    "dezok/archive": ["dezok/unpack", "dezok/integrity", "dezok/select", "dezok/console",
                      "dezok/base", "platform"],
    "dezok/extract": ["dezok/archive", "dezok/unpack", "dezok/integrity", "dezok/select",
                      "dezok/console", "dezok/base", "platform"],
    "dezok/control": DEZOK_BELOW_CONTROL + ["platform"],
    "program_search": ["platform"],
    "launch": ["program_search", "platform"],
    "doscommand": ["program_search", "platform"],
    "writer": ["dezok/base", "dezok/integrity", "platform"],
    "zokpack": ["writer", "dezok/control"] + DEZOK_BELOW_CONTROL + ["platform"],
    # The reference decoder of the tests shares nothing with the program.
    "tests/reference": [],
    # Nor does the stream generator of the differential tests.
    "tests/streamgen": [],
}

# Single files a folder may include beyond its folders: the writer builds
# the archive records and mirrors the decoders' state.
FILES = {
    "writer": ["dezok/archive/format.h", "dezok/unpack/v15.h", "dezok/unpack/v20_state.h"],
}

# Headers only their own folder includes.
PRIVATE = {"platform/host.h": "platform"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The STACK folder a relative path lies in, or None."""
    best = None
    for folder in STACK:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root):
    faults = []
    for top in sorted({folder.split("/")[0] for folder in STACK}):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                own = folder_of(path)
                if own is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if match is None:
                            continue
                        target = match.group(1)
                        target_folder = folder_of(target)
                        if target_folder is None:
                            # Quoted includes name headers of the tree; one
                            # outside the stack (tests, fuzz targets,
                            # benchmarks) is above every program folder.
                            allowed = False
                        else:
                            allowed = (target_folder == own or target_folder in STACK[own]
                                       or target in FILES.get(own, []))
                        if target in PRIVATE and PRIVATE[target] != own:
                            allowed = False
                        if not allowed:
                            faults.append('%s:%d: #include "%s"' % (path, number, target))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print("%s goes against the folder stack" % fault)
    if faults:
        return 1
    print("folder stack: every include follows it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
