#!/usr/bin/env bash
# Checks the Debian package as a user gets it: its contents, the desktop entry and metainfo through
# their validators, lintian, then a real install, a start from the menu entry's command in a private
# X server, a close as a window manager asks for it, and a removal that leaves nothing behind.
# Usage: tests/package/check.sh PACKAGE.deb   (the build folder's test helpers must be built)
# Installs and purges the package on this machine: run it where that is fine (CI, a developer box).
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
deb=$(realpath "${1:?usage: check.sh PACKAGE.deb}")
build=${TESSALINE_BUILD_DIR:-$root/build}
app_id=org.tessaline.editor

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
apt_get() {
  # Other programs may hold the package database for a moment; wait for it rather than fail.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}

tmp=$(mktemp -d)
xvfb_pid=
app_pid=
installed=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$installed" ] && apt_get purge tessaline >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok - $1"; }
not_ok() {
  failed=$((failed + 1))
  echo "not ok - $1"
  [ -s "$tmp/out" ] && sed 's/^/    /' "$tmp/out"
}
# Runs a check with its output kept aside; shows the output only when the check fails.
check() {
  local name=$1
  shift
  if "$@" >"$tmp/out" 2>&1; then ok "$name"; else not_ok "$name"; return 1; fi
}
finish() {
  echo "package: $passed passed, $failed failed"
  exit $((failed > 0))
}
# The steps after a failed install or start have nothing to check.
require() { check "$@" || finish; }

# -- contents -----------------------------------------------------------------------------------
expected_files() {
  cat <<EOF
./usr/bin/tessaline
./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tessaline/libtessaline-pages.so
./usr/share/applications/$app_id.desktop
./usr/share/doc/tessaline/changelog.gz
./usr/share/doc/tessaline/copyright
EOF
  for size in 16 32 48 64 128 256 512; do
    echo "./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  done
  cat <<EOF
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/tessaline.1.gz
./usr/share/metainfo/$app_id.metainfo.xml
EOF
}
contents_are_exact() {
  diff -u <(expected_files | sort) <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
}
# Each PNG is a square of the size its folder names.
icons_have_their_sizes() {
  local size dims
  for size in 16 32 48 64 128 256 512; do
    dims=$(file -b "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
    [[ $dims == "PNG image data, $size x $size, "* ]] || { echo "${size}x${size}: $dims"; return 1; }
  done
}
control_fields() {
  local field want got
  while IFS='|' read -r field want; do
    got=$(dpkg-deb -f "$deb" "$field")
    [[ $got =~ $want ]] || { echo "$field: '$got' does not match '$want'"; return 1; }
  done <<'EOF'
Package|^tessaline$
Version|^[0-9]+\.[0-9]+\.[0-9]+$
Section|^editors$
Priority|^optional$
Maintainer|^Tessaline developers <[^>]+@[^>]+>$
Depends|libgtk-3-0 .*libwebkit2gtk-4\.1-0
EOF
  # A short synopsis, then a long description of several lines.
  dpkg-deb -f "$deb" Description >"$tmp/description"
  head -1 "$tmp/description" | grep -qE '^[a-z].{9,70}$' || { echo "synopsis: $(head -1 "$tmp/description")"; return 1; }
  [ "$(tail -n +2 "$tmp/description" | grep -cE '^ .{1,79}$')" -ge 4 ] || { cat "$tmp/description"; return 1; }
}

# The version set in CMake is the package's, its file name's, the metainfo release's and the
# changelog's.
one_version() {
  local version
  version=$(dpkg-deb -f "$deb" Version)
  grep -qx "CMAKE_PROJECT_VERSION:STATIC=$version" "$build/CMakeCache.txt" || { echo "package version $version"; return 1; }
  [ "$(basename "$deb")" = "tessaline_${version}_$(dpkg --print-architecture).deb" ] || { echo "file name $(basename "$deb")"; return 1; }
  grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\"" \
    "$tmp/root/usr/share/metainfo/$app_id.metainfo.xml" || { echo "metainfo release is not $version"; return 1; }
  zcat "$tmp/root/usr/share/doc/tessaline/changelog.gz" | head -1 | grep -q "^tessaline ($version) " ||
    { echo "changelog is not at $version"; return 1; }
}
# Validators count warnings as failures too: no output at all is a pass.
quiet() {
  "$@" >"$tmp/quiet" 2>&1
  local status=$?
  cat "$tmp/quiet"
  [ $status -eq 0 ] && ! grep -qE '^(E|W): |error|warning' "$tmp/quiet"
}

dpkg-deb -x "$deb" "$tmp/root"
check "the package holds exactly the program and its desktop files" contents_are_exact
check "its control fields" control_fields
check "one version in file name, package, metainfo release and changelog" one_version
check "the icons have the sizes their folders name" icons_have_their_sizes
check "desktop-file-validate" quiet desktop-file-validate "$tmp/root/usr/share/applications/$app_id.desktop"
# "Open With" offers the program for the kinds it opens, and the metainfo says so too.
opens_documents() {
  grep -qx 'MimeType=text/plain;text/html;' "$tmp/root/usr/share/applications/$app_id.desktop" &&
    grep -q '<mediatype>text/html</mediatype>' "$tmp/root/usr/share/metainfo/$app_id.metainfo.xml"
}
check "the desktop entry and metainfo name the kinds of files it opens" opens_documents
check "appstreamcli validate" quiet appstreamcli validate --no-net --strict \
  "$tmp/root/usr/share/metainfo/$app_id.metainfo.xml"
check "appstreamcli validate-tree" quiet appstreamcli validate-tree --no-net --strict "$tmp/root"
check "lintian" quiet lintian --fail-on error,warning "$deb"

# -- install, start, close, remove ----------------------------------------------------------------
if dpkg-query -W -f='${Status}' tessaline 2>/dev/null | grep -q "ok installed"; then
  echo "# tessaline was installed before this check; purging it to test a fresh install"
  apt_get purge tessaline >/dev/null
fi
installed=yes
require "apt-get install of the package" apt_get install "$deb"
desktop=/usr/share/applications/$app_id.desktop
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_entry=$(entry Exec)
# The files the desktop hands over follow the command ("Open With").
exec_line=${exec_entry% %F}
wm_class=$(entry StartupWMClass)

# The menu's command, looked up the way a desktop session does.
command_is_installed_program() {
  [ "$exec_entry" = "$exec_line %F" ] || { echo "Exec=$exec_entry"; return 1; }
  [[ $exec_line =~ ^[a-z-]+$ ]] || { echo "Exec=$exec_entry"; return 1; }
  [ "$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$exec_line")" = /usr/bin/tessaline ]
}
require "the menu entry's command is /usr/bin/tessaline" command_is_installed_program

start_xvfb() {
  Xvfb -displayfd 5 -noreset -screen 0 1280x800x24 -nolisten tcp 5>"$tmp/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$tmp/display" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start"
  return 1
}
require "a private X server" start_xvfb
export DISPLAY=":$(head -1 "$tmp/display")"
mkdir -p "$tmp/home"
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$tmp/home" DISPLAY="$DISPLAY" GSETTINGS_BACKEND=memory \
  NO_AT_BRIDGE=1 XDG_RUNTIME_DIR="$tmp" "$exec_line" 2>"$tmp/app-stderr" &
app_pid=$!

window=
find_window() {
  window=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$app_pid" --name '^Tessaline$' | tail -1)
  [ -n "$window" ]
}
# GTK names the window ("tessaline", "Tessaline") on X11 and gives "tessaline" alone as its Wayland
# app id. GNOME Shell matches StartupWMClass against the first name before the second, and against
# the app id on Wayland, so the entry names the first: the one that matches in both sessions.
window_is_named_by_the_entry() {
  xprop -id "$window" WM_NAME WM_CLASS
  echo "StartupWMClass=$wm_class"
  xprop -id "$window" WM_NAME | grep -qx 'WM_NAME(STRING) = "Tessaline"' &&
    [ -n "$wm_class" ] &&
    xprop -id "$window" WM_CLASS | grep -qx "WM_CLASS(STRING) = \"$wm_class\", \"[^\"]*\""
}
if ! find_window; then
  cp "$tmp/app-stderr" "$tmp/out"
  not_ok "the installed program shows its window"
  finish
fi
ok "the installed program shows its window"
check "its title is Tessaline and its class the entry's StartupWMClass" window_is_named_by_the_entry

closes_with_status_0() {
  "$build/tsl-wm-close" "$window" || return 1
  local status
  for _ in $(seq 100); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid"
      status=$?
      app_pid=
      echo "exit status $status"
      cat "$tmp/app-stderr"
      return $((status != 0))
    fi
    sleep 0.1
  done
  echo "still running 10 s after WM_DELETE_WINDOW"
  return 1
}
check "closing the window ends it with status 0" closes_with_status_0

dpkg-query -L tessaline | sort >"$tmp/owned"
removes_cleanly() {
  apt_get purge tessaline || return 1
  installed=
  ! dpkg-query -W -f='${Status}' tessaline 2>/dev/null | grep -q "installed" || { echo "still installed"; return 1; }
  local left=0 f
  while read -r f; do
    # Folders such as /usr/share/icons/hicolor belong to other packages too.
    [ -f "$f" ] && { echo "left behind: $f"; left=1; }
  done <"$tmp/owned"
  [ $left -eq 0 ]
}
check "apt-get purge removes every file" removes_cleanly

finish
