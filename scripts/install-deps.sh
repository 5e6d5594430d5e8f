#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# (python3-ezdxf makes the drawings the road benchmark times.)
# Only what is missing is installed, so a warm machine never touches the network.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libimgui-dev libglfw3-dev libsqlitecpp-dev libsqlite3-dev sqlite3 libpolyclipping-dev libstb-dev
  libcairo2-dev libglu1-mesa-dev libgl-dev librsvg2-dev libtinyxml2-dev libtbb-dev
  libboost-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri mesa-utils
  imagemagick fonts-dejavu-core xdotool clang libclang-rt-14-dev
  libglew-dev fonts-roboto fonts-dancingscript locales
  python3-ezdxf
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
