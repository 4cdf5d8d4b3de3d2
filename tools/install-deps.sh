#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the game need.
# Idempotent: only missing packages are fetched.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3 python3-pil
  clang libclang-rt-14-dev clang-format clang-tidy
  libsdl2-dev libx11-dev libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  liblua5.2-dev lua5.2 libluabind-dev
  libboost-dev
  libtinyxml-dev libexpat1-dev
  libminizip-dev zlib1g-dev
  libogg-dev libtheora-dev
  libopenal-dev libopenal1 libsndfile1-dev
  libpng-dev libjpeg62-turbo-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core vorbis-tools
  xvfb openbox xdotool wmctrl
)

# One query for all of them (it names the unknown ones on stderr).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2> /dev/null | awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qx -- "$p" <<< "$installed" || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
