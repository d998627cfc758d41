#!/usr/bin/env bash
# Builds the web version into build-web/site: a static folder (index.html,
# its script, the sound worklet and two WebAssembly modules) that any web
# server can serve as it is.
#
# The show's sources and the PC stand-in are compiled unchanged by Debian's
# emscripten; the music player and its chip come from Debian's adplug and
# libbinio source packages, fetched once into build-web/src.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${NULVANE_JOBS:-4}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

scripts/fetch-fm-sources.sh build-web/src

# The generated inputs the show shares with the native build: its embedded
# assets and the music's measured level.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs" --target nulvane-embed nulvane_music_gain_header >/dev/null
mkdir -p build-web/generated/host/fm
build/nulvane-embed assets build-web/generated/embedded_assets.cpp.new
if ! cmp -s build-web/generated/embedded_assets.cpp.new build-web/generated/embedded_assets.cpp; then
  mv build-web/generated/embedded_assets.cpp.new build-web/generated/embedded_assets.cpp
else
  rm build-web/generated/embedded_assets.cpp.new
fi
cp -p build/generated/host/fm/music_gain.h build-web/generated/host/fm/music_gain.h

emcmake cmake -S host/web -B build-web/cmake -DCMAKE_BUILD_TYPE=Release \
  -DNULVANE_GENERATED="$PWD/build-web/generated" -DNULVANE_FM_SOURCES="$PWD/build-web/src" \
  >/dev/null
cmake --build build-web/cmake -j "$jobs"

site=build-web/site
rm -rf "$site"
mkdir -p "$site"
# The page's modules as one minified module (and, where a module is
# imported only on demand, a file of its own for it), so that the page
# loads as one small file.
esbuild host/web/page/main.js --bundle --minify --format=esm --splitting --target=es2020 \
  --outdir="$site" --log-level=warning
cp host/web/page/index.html host/web/page/worklet.js "$site/"
cp build-web/cmake/nulvane-show.js build-web/cmake/nulvane-show.wasm \
   build-web/cmake/nulvane-fm.wasm "$site/"
# The study mode (?study), loaded only there: its script is the bundle's
# on-demand part; its worklet and modules are files of their own.
mkdir -p "$site/study"
cp host/web/page/study/worklet.js "$site/study/"
cp build-web/cmake/nulvane-study.js build-web/cmake/nulvane-study.wasm \
   build-web/cmake/nulvane-study-fm.wasm "$site/"
echo "web version in $site"
