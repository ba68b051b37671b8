# Debian packages, sourced by the run and test scripts.
# To build and run the program.
BUILD_PACKAGES="g++ make cmake pkg-config qt6-base-dev libgl-dev libvulkan-dev libpng-dev \
libjpeg62-turbo-dev libdeflate-dev libssl-dev fonts-ipaexfont-gothic qt6-translations-l10n"
# To run every test: an X server, a window manager, and the driver and window properties
# (xprop) of the end-to-end test.
TEST_PACKAGES="xvfb xdotool openbox x11-utils"
# To list the files a split runs through (scripts/tracedfiles.sh): the window on an X server,
# driven from outside, and gcov's report read with jq.
TRACE_PACKAGES="xvfb xdotool jq"
# To check the program's sources with clang-tidy in continuous integration (scripts/tidy.sh).
TIDY_PACKAGES="clang-tidy"
# To make the tests' reference pictures again (scripts/references.sh): decoders that share no
# code with the program's. ImageMagick also takes the end-to-end test's optional screenshots.
REFERENCE_PACKAGES="python3 python3-png libjpeg-turbo-progs imagemagick libimage-exiftool-perl"
# To build and run the fuzz harnesses in continuous integration.
FUZZ_PACKAGES="clang libclang-rt-14-dev"
# To make the Debian package (the shared libraries' packages and Debian's build flags), and to
# check it, its desktop entry and its software centre metadata.
PACKAGE_PACKAGES="dpkg-dev file"
PACKAGE_CHECK_PACKAGES="lintian appstream desktop-file-utils"
