#!/usr/bin/env bash
# Renders the README's screenshots (docs/screenshots/) from the screens gallery, so they follow
# the screens. Needs a build with the gallery (scripts/build); runs offscreen.
#   tools/screenshots.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
gallery=${1:-build}/bin/tavrik-gallery
out=docs/screenshots
if [ ! -x "$gallery" ]; then
    echo "screenshots: $gallery is not built (scripts/build)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# scene theme size language: the name under docs/screenshots/ is <scene>-<theme>-<size>-<language>.png
shots=(
    "login-signin light wide en"
    "login-signin dark wide en"
    "connect-connected light wide en"
    "connect-connected dark wide en"
    "routes-locations light wide en"
    "routes-locations dark wide en"
    "settings-tab light wide en"
    "settings-tab dark wide en"
    "account-tab light wide en"
    "account-tab dark wide en"
    "connect-connected light wide fa"
    "connect-connected dark wide fa"
    "connect-connected light narrow en"
    "routes-locations dark narrow en"
)
for shot in "${shots[@]}"; do
    read -r scene theme size language <<<"$shot"
    # --scene keeps every scene whose name holds the text; only the exact one is kept.
    QT_QPA_PLATFORM=offscreen "$gallery" "$work" --scene "$scene" --theme "$theme" \
        --size "$size" --language "$language" >/dev/null
    cp "$work/$scene-$theme-$size-$language.png" "$out/"
done
ls -l "$out"
