#!/usr/bin/env bash
# Installs what is missing (Debian 12 packages) and builds. Used by start.sh and test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# librsvg2-bin renders the icons; dpkg-dev and file let CPack build the Debian package; qpdf lays the
# page numbers over a PDF's pages, and poppler-glib draws the printed pages for a printer.
packages=(cmake g++ make pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libpoppler-glib-dev libqpdf-dev libgtest-dev
  libx11-dev librsvg2-bin dpkg-dev file libsqlite3-dev libxml2-dev libarchive-dev)
# Enchant lists the spell checker's dictionaries; ICU names their languages.
packages+=(libenchant-2-dev libicu-dev)
# The World English Bible is taken from Debian's SWORD module at build time (tools/web_text.py).
packages+=(sword-text-web libsword-utils python3)
# npm installs the page's libraries (package-lock.json), which the build copies into the executable.
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ "${1:-}" = "--tests" ]; then
  packages+=(xvfb xdotool x11-utils webkit2gtk-driver fonts-dejavu-core poppler-utils desktop-file-utils appstream lintian)
  # The exported Word and OpenDocument files are read back by independent readers and by LibreOffice.
  packages+=(python3-docx python3-odf libreoffice-writer-nogui)
  # The World English Bible as built is checked against the module read by SWORD's own diatheke.
  packages+=(diatheke)
  # The library's index is read back by SQLite's own command-line tool.
  packages+=(sqlite3)
  # Spell checking is read in these languages: several English dictionaries, and others by their own names.
  packages+=(hunspell-en-us hunspell-en-gb hunspell-es hunspell-el hunspell-he)
  # A file chooser's list and filter are read through the accessibility bus, on a session bus of the test's own.
  packages+=(dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

# The page's libraries, exactly as the lock file pins them; again whenever the lock file changed
# since the last install (npm records that install in node_modules/.package-lock.json).
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
