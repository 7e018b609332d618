# Run by cpack between installing into its staging folder and packing it. A
# Debian package keeps its documents in Debian's layout: manual page and
# changelog compressed with gzip -9n (maximal, without name or time stamp, so
# the bytes do not depend on the build), the copyright file in place of the
# licence, and lintian's overrides for the static program. The program loses the compiler's notes as well, as Debian's
# own packages do.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docs "${root}/share/doc/tamrix")
set(manual "${root}/share/man/man1/tamrix.1")
if(NOT EXISTS "${manual}" OR NOT EXISTS "${docs}/README.md")
    message(FATAL_ERROR "Debian layout: staged files not found under ${root}")
endif()

execute_process(COMMAND "${CPACK_TAMRIX_STRIP}" --remove-section=.comment --remove-section=.note
    "${root}/bin/tamrix" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Debian layout: strip ${root}/bin/tamrix failed")
endif()

file(REMOVE "${docs}/LICENSE")
file(COPY_FILE "${CPACK_TAMRIX_COPYRIGHT}" "${docs}/copyright")
file(COPY_FILE "${CPACK_TAMRIX_CHANGELOG}" "${docs}/changelog")
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_TAMRIX_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/tamrix")
foreach(file IN ITEMS "${manual}" "${docs}/changelog")
    execute_process(COMMAND gzip -9n -f "${file}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Debian layout: gzip ${file} failed")
    endif()
endforeach()
file(CHMOD "${manual}.gz" "${docs}/changelog.gz" "${docs}/copyright" "${root}/share/lintian/overrides/tamrix"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
