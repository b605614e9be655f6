# The Windows zip and installer: scripts/windows lays out the folder t7k5-<version>-windows-x86_64/ (the
# programs, the Qt and MinGW runtime DLLs they load, README.txt), zips it and makes the installer from it
# (nsis/t7k5.nsi). What it takes from here: the folder's name and the version, both the project's, and
# the README, in both languages.
set(T7K5_WINDOWS_PACKAGE "t7k5-${PROJECT_VERSION}-windows-x86_64")
configure_file(README-windows.txt.in "${CMAKE_CURRENT_BINARY_DIR}/README.txt" @ONLY)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/windows-package-name.txt" "${T7K5_WINDOWS_PACKAGE}\n")
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/windows-version.txt" "${PROJECT_VERSION}\n")
