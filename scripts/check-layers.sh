#!/usr/bin/env bash
# Checks that the layers of src/ run one way: a folder includes headers only
# of the folders below it in the map here (the same order as the libraries'
# DEPS in their CMakeLists.txt), and only the window folders take a window
# or OpenGL header. An include that breaks the rule is printed with its file.
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
python3 - <<'EOF'
import os
import re
import sys

# Each folder and the folders it builds on directly; what those build on is
# allowed too.
USES = {
    "platform": [],
    "core": ["platform"],
    "params": ["core"],
    "gcode": ["core"],
    "parts": ["gcode", "params"],
    "protocol": ["core"],
    "motion": ["parts", "protocol"],
    "boardsim": ["protocol"],
    "cutcharts": ["params"],
    "render": ["parts"],
    "shell": ["params"],
    "libraries": [],
    "gui": ["render", "cutcharts", "libraries", "shell"],
    "wizards": ["gui"],
    "app/presenter": ["motion", "cutcharts", "shell"],
    "app/dialogs": ["app/presenter", "gui"],
    "app/view": ["app/dialogs", "wizards"],
    "app/main": ["app/view"],
}
WINDOW_FOLDERS = {"render", "gui", "libraries", "wizards", "app/dialogs", "app/view", "app/main"}
# Either spelling of an include, "x" or <x>, with the blanks the preprocessor
# allows around the #: the compiler finds a header through both forms.
INCLUDE = re.compile(r'\s*#\s*include\s*["<]([^">]+)[">]')
# GLFW, OpenGL with GLEW and GLU, ImGui and ImGui's backends.
WINDOW_HEADER = re.compile(r'(GLFW|GL|backends)/|imgui')


def below(folder, seen=None):
    seen = set() if seen is None else seen
    for used in USES[folder]:
        if used not in seen:
            seen.add(used)
            below(used, seen)
    return seen


def folder_of(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "app" else parts[0]


bad = 0
for root, _, files in os.walk("src"):
    for name in sorted(files):
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(root, name)
        folder = folder_of(os.path.relpath(path, "src"))
        if folder not in USES:
            print(f"{path}: folder {folder} is not in the layer map of scripts/check-layers.sh")
            bad += 1
            continue
        allowed = below(folder) | {folder}
        for line in open(path, encoding="utf-8", errors="replace"):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if "/" in header:
                used = folder_of(header)
                if used in USES and used not in allowed:
                    print(f"{path}: {folder} includes {header} from the layer above, {used}")
                    bad += 1
            if WINDOW_HEADER.match(header) and folder not in WINDOW_FOLDERS:
                print(f"{path}: {folder} takes a window header: {line.strip()}")
                bad += 1
if bad:
    sys.exit(1)
print("the layers run one way")
EOF
