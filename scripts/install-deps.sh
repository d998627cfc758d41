#!/usr/bin/env bash
# Installs the Debian packages the project needs, if any are missing:
#   scripts/install-deps.sh run    to build and run the show
#   scripts/install-deps.sh video  that, and ffmpeg for nulvane-capture --video
#   scripts/install-deps.sh test   to build it and run every test (the default)
#   scripts/install-deps.sh web    to build the web version as well
#   scripts/install-deps.sh dos    to build NULVANE.EXE and run it in DOSBox
# Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libpng-dev zlib1g-dev libgtest-dev
  libsdl2-dev libadplug-dev libbinio-dev libx11-dev
  # the desktop program's study mode (--study)
  libimgui-dev
)
case "${1:-test}" in
  run) ;;
  web) packages+=(emscripten esbuild dpkg-dev) ;;
  video) packages+=(ffmpeg) ;;
  dos) packages+=(clang g++-multilib dosbox xvfb xauth xdotool) ;;
  *)
  packages+=(
    libbenchmark-dev valgrind
    # the desktop program end to end, the music checks, the video
    xvfb xauth xdotool imagemagick libx11-dev adplay ffmpeg python3-numpy
    # a window manager's close, the installed package
    openbox wmctrl dpkg-dev file desktop-file-utils lintian
    # the fuzzers (libFuzzer and the sanitizers' runtime)
    clang libclang-rt-14-dev
    # the web version, built and driven in a headless browser; its
    # modules under Node
    emscripten esbuild chromium chromium-driver python3-selenium nodejs
    # and in Firefox, with a PulseAudio null sink for its sound
    firefox-esr pulseaudio
    # NULVANE.EXE built and run in DOSBox
    g++-multilib dosbox
    # pgrep, for the capture's signal and stall checks
    procps
    # ip, to bring up loopback in the tests' own network namespace
    iproute2
  ) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
