# The Windows zip: scripts/windows lays out the folder t7k5-<version>-windows-x86_64/ (the programs,
# the Qt and MinGW runtime DLLs they load, README.txt) and zips it. What it takes from here: the folder's
# name, with the project's version, and the README, in both languages.
set(T7K5_WINDOWS_PACKAGE "t7k5-${PROJECT_VERSION}-windows-x86_64")
configure_file(README-windows.txt.in "${CMAKE_CURRENT_BINARY_DIR}/README.txt" @ONLY)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/windows-package-name.txt" "${T7K5_WINDOWS_PACKAGE}\n")
