# Read by cpack for each generator: which install component it packs. The archive is the folder that runs
# where it is unpacked; the Debian package is the system install.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL system)
    # The system install's paths are absolute from /, not from CMAKE_INSTALL_PREFIX.
    set(CPACK_PACKAGING_INSTALL_PREFIX "/")
else()
    set(CPACK_COMPONENTS_ALL folder)
endif()
