#!/usr/bin/env bash
# Installs the Debian packages that are missing: install-deps.sh run|test.
# Checks first, so a machine that has everything installs nothing.
set -euo pipefail
build_packages=(build-essential cmake pkg-config libimgui-dev libglfw3-dev libgl-dev
                libgtk-3-dev libasound2-dev)
# The default synthesiser that run.sh starts when nothing else makes sound.
sound_packages=(fluidsynth fluid-soundfont-gm alsa-utils)
test_packages=(libgtest-dev libgmock-dev googletest libbenchmark-dev clang libclang-rt-14-dev
               xvfb xdotool x11-utils imagemagick libx11-dev tesseract-ocr
               # a private session bus for the desktop notification's test
               dbus-daemon
               # the checks of ./test.sh beside the tests
               shellcheck clang-tidy
               # the packaging tests: validators, icon rendering, man, cpack's dpkg-shlibdeps,
               # Debian's own checks of a package
               desktop-file-utils appstream librsvg2-bin man-db dpkg-dev file lintian)
wanted=("${build_packages[@]}")
if [ "${1:-run}" = test ]; then wanted+=("${test_packages[@]}"); else wanted+=("${sound_packages[@]}"); fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
