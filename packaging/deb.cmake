# The Debian package (component "system"): paths from /, as Debian lays software out.
#
#   /usr/bin/                                   t7k5, t7k5-cli, t7k5-sim (and t7k5-gateway once built)
#   /usr/share/applications/t7k5.desktop        the desktop entry
#   /usr/share/icons/hicolor/<size>/apps/       t7k5.svg (scalable) and t7k5.png at 16 .. 256 pixels
#   /usr/share/man/man1/, man5/                 the programs' man pages, the gateway's configuration file's
#   /usr/share/bash-completion/completions/     t7k5-cli's commands, options and COM numbers
#   /usr/share/doc/t7k5/                        copyright (Debian's machine-readable format), changelog.gz
#   /usr/lib/systemd/system/t7k5-gateway.service, /etc/t7k5/gateway.toml (a conffile)   once they exist
#
# The version is the project's (project(VERSION) at the top): the package's name and version, the man
# pages' headers and the changelog's newest entry take it from there.
include(GNUInstallDirs)
set(T7K5_DEB_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/deb")
set(T7K5_DEB_BINARY "${CMAKE_CURRENT_BINARY_DIR}/deb")
file(MAKE_DIRECTORY "${T7K5_DEB_BINARY}")
# The date of this version, for the man pages' headers and the changelog's entry.
set(T7K5_RELEASE_DATE "2026-12-31")
set(T7K5_RELEASE_DATE_RFC2822 "Thu, 31 Dec 2026 12:00:00 +0000")

# Directories are made 0755 whatever the umask of the machine that builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

# Compressed as Debian wants its man pages and changelogs: gzip -9, no name or time stamp in the file,
# so that the same sources give the same bytes.
function(t7k5_gzip input output)
    execute_process(COMMAND gzip -9n -c "${input}" OUTPUT_FILE "${output}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${input}: ${status}")
    endif()
endfunction()

install(TARGETS ${T7K5_PROGRAMS} RUNTIME DESTINATION usr/bin COMPONENT system)
# Stripped as Debian strips its programs: besides the symbols (CPACK_STRIP_FILES), the compiler's
# .comment and .note sections, which the running program never reads.
foreach(program IN LISTS T7K5_PROGRAMS)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/${program}\" COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT system)
endforeach()
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/t7k5.desktop" DESTINATION usr/share/applications COMPONENT system)

# The icon: the SVG drawn after the window's own 32 x 32 icon, and PNGs rendered from it by rsvg-convert
# (Debian librsvg2-bin) for the sizes desktops look for.
set(T7K5_ICON_SVG "${CMAKE_CURRENT_SOURCE_DIR}/icons/t7k5.svg")
set(T7K5_ICON_SIZES 16 22 24 32 48 64 128 256)
install(FILES "${T7K5_ICON_SVG}" DESTINATION usr/share/icons/hicolor/scalable/apps COMPONENT system)
find_program(T7K5_RSVG_CONVERT rsvg-convert)
if(T7K5_RSVG_CONVERT)
    set(icon_pngs)
    foreach(size IN LISTS T7K5_ICON_SIZES)
        set(png "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/t7k5.png")
        add_custom_command(
            OUTPUT "${png}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}"
            COMMAND "${T7K5_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${T7K5_ICON_SVG}"
            DEPENDS "${T7K5_ICON_SVG}"
            COMMENT "Rendering the icon at ${size} x ${size}"
            VERBATIM)
        list(APPEND icon_pngs "${png}")
        install(FILES "${png}" DESTINATION usr/share/icons/hicolor/${size}x${size}/apps COMPONENT system)
    endforeach()
    add_custom_target(t7k5_icon_sizes ALL DEPENDS ${icon_pngs})
else()
    # The normal build needs no package; only a Debian package made here would lack its icons.
    install(CODE "message(FATAL_ERROR \"rsvg-convert (Debian librsvg2-bin) is needed for the package's icons\")"
            COMPONENT system)
endif()

# Man pages, with the project's version in their headers.
set(T7K5_MAN_PAGES t7k5.1 t7k5-cli.1 t7k5-sim.1)
if(TARGET t7k5-gateway)
    list(APPEND T7K5_MAN_PAGES t7k5-gateway.1 t7k5-gateway.toml.5)
endif()
foreach(page IN LISTS T7K5_MAN_PAGES)
    string(REGEX REPLACE "^.*\\.([0-9])$" "\\1" section "${page}")
    configure_file("man/${page}.in" "${CMAKE_CURRENT_BINARY_DIR}/man/${page}" @ONLY)
    t7k5_gzip("${CMAKE_CURRENT_BINARY_DIR}/man/${page}" "${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz")
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz" DESTINATION usr/share/man/man${section}
            COMPONENT system)
endforeach()

install(FILES completion/t7k5-cli DESTINATION usr/share/bash-completion/completions COMPONENT system)

# Debian's documents of a package: the copyright file and the changelog (a native package: changelog.gz).
configure_file("${T7K5_DEB_SOURCE}/changelog.in" "${T7K5_DEB_BINARY}/changelog" @ONLY)
t7k5_gzip("${T7K5_DEB_BINARY}/changelog" "${T7K5_DEB_BINARY}/changelog.gz")
install(FILES "${T7K5_DEB_SOURCE}/copyright" "${T7K5_DEB_BINARY}/changelog.gz" DESTINATION usr/share/doc/t7k5
        COMPONENT system)

# The gateway's service and its example configuration, once they exist. The configuration is a conffile:
# dpkg keeps the administrator's changes on an upgrade and removes it only on purge.
set(T7K5_CONTROL_EXTRA)
set(gateway_unit "${PROJECT_SOURCE_DIR}/packaging/systemd/t7k5-gateway.service")
set(gateway_config "${PROJECT_SOURCE_DIR}/packaging/gateway.toml")
if(TARGET t7k5-gateway AND EXISTS "${gateway_unit}")
    # The unit names its man pages (Documentation=, which systemctl status shows) when it does not already.
    file(READ "${gateway_unit}" unit_text)
    if(NOT unit_text MATCHES "\nDocumentation=")
        string(REGEX REPLACE "(\nDescription=[^\n]*)" "\\1\nDocumentation=man:t7k5-gateway(1) man:t7k5-gateway.toml(5)"
                             unit_text "${unit_text}")
    endif()
    file(WRITE "${T7K5_DEB_BINARY}/t7k5-gateway.service" "${unit_text}")
    install(FILES "${T7K5_DEB_BINARY}/t7k5-gateway.service" DESTINATION usr/lib/systemd/system COMPONENT system)
    install(FILES "${T7K5_DEB_SOURCE}/lintian-overrides" DESTINATION usr/share/lintian/overrides RENAME t7k5
            COMPONENT system)
    # The service's port map (T7K5_PORTS_DIR in the unit), empty: the administrator links the adapter.
    install(DIRECTORY DESTINATION etc/t7k5/ports COMPONENT system)
    # systemd is told of the unit and forgets it again; the service is not enabled on install, since it
    # needs the line and sensors of this machine in its configuration first.
    list(APPEND T7K5_CONTROL_EXTRA "${T7K5_DEB_SOURCE}/postinst" "${T7K5_DEB_SOURCE}/postrm")
endif()
if(TARGET t7k5-gateway AND EXISTS "${gateway_config}")
    install(FILES "${gateway_config}" DESTINATION etc/t7k5 COMPONENT system)
    file(WRITE "${T7K5_DEB_BINARY}/conffiles" "/etc/t7k5/gateway.toml\n")
    list(APPEND T7K5_CONTROL_EXTRA "${T7K5_DEB_BINARY}/conffiles")
endif()

set(CPACK_DEBIAN_PACKAGE_NAME "t7k5")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
# Debian's name of the machine the programs are built for.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "t7k5 maintainers <maintainers@users.noreply.c-seed-f83ad990.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(T7K5_GATEWAY_DESCRIPTION "")
if(TARGET t7k5-gateway)
    set(T7K5_GATEWAY_DESCRIPTION "
  - t7k5-gateway, which polls the sensors of one line and serves them over
    MQTT, Modbus TCP and HTTP, with its systemd unit (not enabled) and an
    example configuration in /etc/t7k5/gateway.toml.")
endif()
configure_file("${T7K5_DEB_SOURCE}/description.in" "${T7K5_DEB_BINARY}/description" @ONLY)
file(READ "${T7K5_DEB_BINARY}/description" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(REGEX REPLACE "\n$" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# The libraries the programs link, with the versions they need, from the programs themselves.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's Chinese captions need a CJK font; the terminal tools and the gateway do not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${T7K5_CONTROL_EXTRA}")
# Maintainer scripts 0755, conffiles 0644, whatever the source files' modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
