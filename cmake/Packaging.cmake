# Installing and shipping. `cmake --install` puts the program, its manual page
# and its documents where the target system expects them; `cpack` then makes a
# Debian package from a Linux build and a zip from a Windows build.
include(GNUInstallDirs)

# The release date shown by the manual page. Set it with the version in the
# top CMakeLists.txt and add a matching entry to packaging/debian/changelog.
set(TAMRIX_RELEASE_DATE "2026-12-16")
set(TAMRIX_PACKAGE_MAINTAINER "The Tamrix developers <maintainers@users.noreply.c-seed-575e7815.example>"
    CACHE STRING "Maintainer named in the packages")

# Installed directories get these permissions whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Texts read here, at configure time: a change to them must configure again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)

# The manual page names the version and the date it belongs to.
set(TAMRIX_MANUAL_DATE "${TAMRIX_RELEASE_DATE}")
configure_file(${CMAKE_SOURCE_DIR}/doc/tamrix.1.in ${CMAKE_BINARY_DIR}/tamrix.1 @ONLY)
if(TAMRIX_TESTS AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ManualPage
        COMMAND bash ${CMAKE_SOURCE_DIR}/tests/doc/ManualPageTest.sh ${CMAKE_BINARY_DIR}/tamrix.1 $<TARGET_FILE:tamrix>)
endif()

set(CPACK_PACKAGE_NAME tamrix)
set(CPACK_PACKAGE_VENDOR "The Tamrix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAMRIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "optimiser that turns BMP and PNG images into small PNG files")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # A zip to unpack anywhere: the program and two texts side by side, the
    # texts with Windows line endings so that every editor shows them right.
    function(tamrix_windows_text source target)
        file(READ ${source} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${target} "${text}")
    endfunction()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
    tamrix_windows_text(${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/windows/README.txt)
    tamrix_windows_text(${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/windows/LICENSE.txt)
    install(TARGETS tamrix RUNTIME DESTINATION .)
    install(FILES ${CMAKE_BINARY_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/windows/LICENSE.txt DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_PACKAGE_FILE_NAME tamrix-${PROJECT_VERSION}-win64)
    # The zip unpacks into a folder of that name rather than into the current one.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    # Relocations read-only and resolved at start (the hardening Debian builds
    # with); it changes nothing the program computes.
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(tamrix PRIVATE LINKER:-z,relro LINKER:-z,now)
    endif()
    install(TARGETS tamrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_BINARY_DIR}/tamrix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tamrix)

    # The Debian package's copyright file: the licence in the machine-readable
    # form of Debian, generated from LICENSE so the two cannot drift apart.
    file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licenseLines)
    list(FIND licenseLines "Copyright (c) 2026 The Tamrix developers" copyrightLine)
    if(copyrightLine LESS 0)
        message(FATAL_ERROR "LICENSE: copyright line not found; update cmake/Packaging.cmake with it")
    endif()
    math(EXPR licenseStart "${copyrightLine} + 2")
    list(SUBLIST licenseLines ${licenseStart} -1 licenseBody)
    set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    string(APPEND copyright "Upstream-Name: tamrix\n")
    string(APPEND copyright "Upstream-Contact: ${TAMRIX_PACKAGE_MAINTAINER}\n\n")
    string(APPEND copyright "Files: *\nCopyright: 2026 The Tamrix developers\nLicense: Expat\n")
    foreach(line IN LISTS licenseBody)
        if(line STREQUAL "")
            string(APPEND copyright " .\n")
        else()
            string(APPEND copyright " ${line}\n")
        endif()
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/debian/copyright "${copyright}")

    # The changelog's newest entry must be the version being packaged.
    file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelogHead LIMIT_COUNT 1)
    if(NOT changelogHead MATCHES "^tamrix \\(${PROJECT_VERSION}\\) ")
        message(WARNING "packaging/debian/changelog does not start with version ${PROJECT_VERSION}")
    endif()

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAMRIX_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tamrix reads one Windows bitmap (BMP) or PNG file per run and writes it as
the smallest 8-bit RGB PNG file it can find, with its own deflate compressor:
a row filter strategy per group of rows chosen by trial compression,
hash-chain LZ77, an optimal parse priced by refined Huffman estimates,
per-match literal replacement and length-limited Huffman codes.

The output bytes are the same on every machine. When the output replaces
the input, the original is kept under an Old name.")
    # Debian's own layout of the documents: compressed manual page and
    # changelog, the copyright file instead of the licence.
    set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebianLayout.cmake)
    # Read by that script: CPack hands on only the variables named CPACK_*.
    set(CPACK_TAMRIX_STRIP ${CMAKE_STRIP})
    set(CPACK_TAMRIX_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
    set(CPACK_TAMRIX_COPYRIGHT ${CMAKE_BINARY_DIR}/debian/copyright)
    set(CPACK_TAMRIX_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides)
endif()

include(CPack)
