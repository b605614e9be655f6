# The folder package (component "folder"): t7k5-<version>/ with the programs, the icon, a desktop entry,
# the README and an empty port map, all side by side.
set(T7K5_PACKAGE_DIR "t7k5-${PROJECT_VERSION}")
configure_file(README.txt.in "${CMAKE_CURRENT_BINARY_DIR}/README.txt" @ONLY)

# The window, the command-line tool and the simulated sensor: what the folder's README describes.
install(TARGETS t7k5 t7k5-sim t7k5-cli RUNTIME DESTINATION "${T7K5_PACKAGE_DIR}" COMPONENT folder)
install(FILES "${T7K5_ICON}" "${CMAKE_CURRENT_BINARY_DIR}/t7k5.desktop" "${CMAKE_CURRENT_BINARY_DIR}/README.txt"
        DESTINATION "${T7K5_PACKAGE_DIR}" COMPONENT folder)
# The port map, empty: the user links their adapter into it.
install(DIRECTORY DESTINATION "${T7K5_PACKAGE_DIR}/ports" COMPONENT folder)
