#!/usr/bin/env bash
# Makes the game's own data in data/ from nothing but Debian packages: fonts,
# pictures, the screens and level scenes, sounds, music and particle files. The
# results are committed; running this again gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=/usr/bin/python3
$PY tools/make_fonts.py game data
$PY tools/make_pictures.py data
$PY tools/make_scenes.py data
$PY tools/make_sounds.py data
$PY tools/make_particles.py data
