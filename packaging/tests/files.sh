# shellcheck shell=bash
# The application id that names the menu entry and the metadata.
VELMORA_APP_ID=org.velmora.velmora

# What an installation holds, for the packaging tests: one "MODE PATH" line
# per file, PATH relative to the installation prefix, sorted by path.
#   velmora_expected_files "ICON SIZES"
velmora_expected_files() {
    local size
    {
        echo "755 bin/velmora"
        echo "755 bin/velmora-smf"
        echo "644 share/applications/$VELMORA_APP_ID.desktop"
        echo "644 share/doc/velmora/changelog.gz"
        echo "644 share/doc/velmora/copyright"
        for size in $1; do
            echo "644 share/icons/hicolor/${size}x$size/apps/velmora.png"
        done
        echo "644 share/icons/hicolor/scalable/apps/velmora.svg"
        echo "644 share/man/man1/velmora-smf.1.gz"
        echo "644 share/man/man1/velmora.1.gz"
        echo "644 share/metainfo/$VELMORA_APP_ID.metainfo.xml"
    } | sort -k2
}
