#!/usr/bin/env bash
# Fetches and unpacks Debian's source packages of the music player and its
# stream library into DEST (default build-web/src), for the web build.
#
# apt runs with a sources list and state folders of its own under DEST/apt,
# made from this machine's Debian sources as deb-src lines; the machine's
# apt configuration, lists and caches are left as they are. apt checks the
# release files' signatures against the system's keyrings and the files'
# checksums against the release; dpkg-source checks them again against the
# .dsc on unpacking. A second run finds the unpacked sources and fetches
# nothing.
set -euo pipefail
dest=${1:-build-web/src}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
packages=(adplug libbinio)

unpacked() { compgen -G "$dest/$1-[0-9]*/" >/dev/null; }
missing=()
for p in "${packages[@]}"; do unpacked "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

for tool in apt-get dpkg-source; do
  command -v "$tool" >/dev/null || { echo "fetch-fm-sources: $tool is needed (apt-get install dpkg-dev)" >&2; exit 1; }
done

state="$dest/apt"
rm -rf "$state" "$dest"/*.orig.tar.*
mkdir -p "$state/sources" "$state/lists/partial" "$state/cache/archives/partial" "$state/download"

# deb-src copies of the system's Debian sources, in either format.
found=0
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources/$(basename "$f")"
  found=1
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >"$state/sources/$(basename "$f" .list).list"
  [ -s "$state/sources/$(basename "$f" .list).list" ] && found=1
done
[ "$found" = 1 ] || { echo "fetch-fm-sources: no Debian sources in /etc/apt to copy" >&2; exit 1; }

apt_private=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$state/sources"
  -o Dir::State::Lists="$state/lists"
  -o Dir::Cache="$state/cache"
  -o Dir::Cache::Archives="$state/cache/archives"
)
apt-get "${apt_private[@]}" -q update >"$state/update.log" 2>&1 || {
  cat "$state/update.log" >&2; echo "fetch-fm-sources: apt-get update failed" >&2; exit 1; }
(cd "$state/download" && apt-get "${apt_private[@]}" -q source --download-only "${missing[@]}") \
  >"$state/source.log" 2>&1 || {
  cat "$state/source.log" >&2; echo "fetch-fm-sources: apt-get source failed" >&2; exit 1; }

for p in "${missing[@]}"; do
  dsc=$(compgen -G "$state/download/${p}_*.dsc" | head -n1) || true
  [ -n "$dsc" ] || { echo "fetch-fm-sources: no .dsc for $p" >&2; exit 1; }
  # dpkg-source verifies every file's size and checksums from the .dsc.
  (cd "$dest" && dpkg-source -x "$dsc") >"$state/unpack.log" 2>&1 || {
    cat "$state/unpack.log" >&2; echo "fetch-fm-sources: $p did not unpack" >&2; exit 1; }
done
rm -rf "$state" "$dest"/*.orig.tar.*
