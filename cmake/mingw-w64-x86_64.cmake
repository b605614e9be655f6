# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, POSIX-threads variant (std::thread and
# std::mutex need it; Qt is built with the same compilers, so one C++ runtime serves both).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<Qt for Windows> -DQT_HOST_PATH=/usr
#
# scripts/windows builds Qt for Windows with this file and then the programs against that Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(T7K5_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${T7K5_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${T7K5_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${T7K5_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot and from the prefixes named in CMAKE_PREFIX_PATH
# (Qt for Windows), never from the Linux system; programs (moc, rcc) run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${T7K5_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
