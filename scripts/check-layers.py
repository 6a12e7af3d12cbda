#!/usr/bin/env python3
"""Checks the includes between the project's folders: each folder includes only folders below it
in the order below (and itself), and no files include each other in a circle (a .h and its .cpp
count as one file); and that no file of the core is over 700 lines.

  core/text   text and numbers
  core/files  the file system
  core/gcode  G-code reading
  core/robot  the robot setup
  core/program  the move table, the program file, its paths and parts
  core/conversion.*  the conversion, on top of the core
  document/, preview/  the window's document and the preview's geometry (no widgets)
  cli/, gui/  the command line and the window
"""
import os
import re
import sys

ORDER = ["core/text", "core/files", "core/gcode", "core/robot", "core/program",
         "core/conversion", "preview", "document", "cli", "gui"]
# Folders on one level may not include each other.
LEVEL = {name: rank for rank, name in enumerate(ORDER)}
LEVEL["document"] = LEVEL["preview"]
LEVEL["gui"] = LEVEL["cli"] + 1

root = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def stage(path):
    for name in sorted(ORDER, key=len, reverse=True):
        if path == name or path.startswith(name + "/") or path.startswith(name + "."):
            return name
    return None


def unit(path):
    return os.path.splitext(path)[0]


edges = {}
problems = []
for top in ("core", "preview", "document", "cli", "gui"):
    for folder, _, names in os.walk(os.path.join(root, top)):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            if "/qscintilla/" in path:
                continue
            with open(os.path.join(root, path), encoding="utf-8") as source:
                text = source.read()
            if path.startswith("core/") and path.count("/") == 1 and not path.startswith(
                    "core/conversion."):
                problems.append(f"{path}: stands directly in core/ (it belongs in a stage)")
            if path.startswith("core/") and text.count("\n") > 700:
                problems.append(f"{path}: {text.count(chr(10))} lines, over the 700 a file of the "
                                "core may hold")
            for target in include.findall(text):
                if not os.path.exists(os.path.join(root, target)):
                    continue  # a generated header or one of the toolkit's
                here, there = stage(path), stage(target)
                if here is None or there is None:
                    continue
                if LEVEL[there] > LEVEL[here] or (LEVEL[there] == LEVEL[here] and here != there):
                    problems.append(f"{path}: includes {target}, which is not below {here}/")
                if unit(target) != unit(path):
                    edges.setdefault(unit(path), set()).add(unit(target))

# Circles, by a depth-first walk.
state = {}


def walk(node, trail):
    state[node] = 1
    trail.append(node)
    for next_node in sorted(edges.get(node, ())):
        if state.get(next_node) == 1:
            circle = trail[trail.index(next_node):] + [next_node]
            problems.append("include circle: " + " -> ".join(circle))
        elif next_node not in state:
            walk(next_node, trail)
    trail.pop()
    state[node] = 2


for node in sorted(edges):
    if node not in state:
        walk(node, [])

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"layers: {sum(len(v) for v in edges.values())} includes between files, none against "
      "the stages' order, no circle")
