# Cross-compiling for 64-bit Arm Linux (arm64) on a Debian machine with Debian's cross compiler
# (crossbuild-essential-arm64) and the arm64 Qt libraries installed beside the machine's own through
# multiarch (qt6-base-dev:arm64, qt6-serialport-dev:arm64, ...). Qt's code generators (moc, rcc, uic) are
# the machine's own, from qt6-base-dev-tools: QT_HOST_PATH points Qt's CMake files at them.
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "strip for arm64 binaries")
# Debian's multiarch folders: /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config looks only at the arm64 libraries' files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The machine's own Qt tools (moc, rcc, uic), which Qt's arm64 CMake files ask for.
set(QT_HOST_PATH /usr CACHE PATH "Qt's host tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake CACHE PATH "CMake files of Qt's host tools")
# Build-time helpers (the icon writer) run under qemu-user; the arm64 libraries are where multiarch keeps them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
