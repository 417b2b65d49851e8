# Install rules: the programs, the desktop entry and icon, the AppStream metainfo, the manual
# pages, bash completion and the documents, under the GNU install directories; then the Debian
# package (cmake/Package.cmake). Included at the end of the top CMakeLists.txt, once every
# program's target exists.

include(GNUInstallDirs)
# The documents go where Debian expects them, under the package's name, unless the builder
# chose a place (Qt's CMake files have already included GNUInstallDirs with the project's name).
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
    set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kxpz)
endif()

# The date of the release that project(... VERSION ...) names; the metainfo, the manual pages
# and the package's changelog carry it.
set(KXPZ_RELEASE_DATE 2026-12-22)
set(KXPZ_APP_ID org.kxpz.Demo)
set(KXPZ_MAINTAINER "The kxpz-demo developers <kxpz-demo@example.org>" CACHE STRING
    "the package's maintainer, Name <address>")
set(KXPZ_HOMEPAGE "https://kxpz.example.org" CACHE STRING
    "the project's web page: the metainfo's home page, the screenshot's address and the package's Homepage")
set(KXPZ_SCREENSHOT_URL "${KXPZ_HOMEPAGE}/screenshot.png")

set(kxpz_dist ${PROJECT_SOURCE_DIR}/dist)
set(kxpz_out ${PROJECT_BINARY_DIR}/dist)

set(kxpz_programs kxpz-demo kxpz-sim)
if(TARGET kxpz-run)
    list(APPEND kxpz_programs kxpz-run)
endif()
install(TARGETS ${kxpz_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${kxpz_dist}/${KXPZ_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${kxpz_dist}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
set(KXPZ_PROVIDES)
foreach(program ${kxpz_programs})
    string(APPEND KXPZ_PROVIDES "\n    <binary>${program}</binary>")
endforeach()
configure_file(${kxpz_dist}/${KXPZ_APP_ID}.metainfo.xml.in
    ${kxpz_out}/${KXPZ_APP_ID}.metainfo.xml @ONLY)
install(FILES ${kxpz_out}/${KXPZ_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the changelog are installed compressed, as man and Debian expect; gzip -n
# leaves out the time stamp, so that a rebuild gives the same bytes.
find_program(KXPZ_GZIP gzip REQUIRED)
set(kxpz_compressed)
foreach(program ${kxpz_programs})
    configure_file(${kxpz_dist}/man/${program}.1.in ${kxpz_out}/man/${program}.1 @ONLY)
    list(APPEND kxpz_compressed ${kxpz_out}/man/${program}.1)
    install(FILES ${kxpz_out}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${kxpz_dist}/completion/${program}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

execute_process(COMMAND date -u -R -d "${KXPZ_RELEASE_DATE} 12:00"
    OUTPUT_VARIABLE KXPZ_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${kxpz_dist}/debian/changelog.in ${kxpz_out}/doc/changelog @ONLY)
list(APPEND kxpz_compressed ${kxpz_out}/doc/changelog)

set(kxpz_gz)
foreach(file ${kxpz_compressed})
    add_custom_command(OUTPUT ${file}.gz
        COMMAND ${KXPZ_GZIP} -9nkf ${file}
        DEPENDS ${file}
        COMMENT "Compressing ${file}"
        VERBATIM)
    list(APPEND kxpz_gz ${file}.gz)
endforeach()
add_custom_target(kxpz_compressed ALL DEPENDS ${kxpz_gz})

# The licence in the machine-readable form Debian reads (DEP-5), made from LICENSE, so that
# the two cannot disagree.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE kxpz_license)
string(FIND "${kxpz_license}" "Permission is hereby granted" kxpz_grant)
string(SUBSTRING "${kxpz_license}" ${kxpz_grant} -1 kxpz_grant)
string(STRIP "${kxpz_grant}" kxpz_grant)
string(REPLACE "\n\n" "\n.\n" kxpz_grant "${kxpz_grant}")
string(REPLACE "\n" "\n " kxpz_grant "${kxpz_grant}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" kxpz_holder "${kxpz_license}")
set(kxpz_holder "${CMAKE_MATCH_1}")
file(WRITE ${kxpz_out}/doc/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kxpz-demo
Upstream-Contact: ${KXPZ_MAINTAINER}
Source: ${KXPZ_HOMEPAGE}

Files: *
Copyright: ${kxpz_holder}
License: Expat
 ${kxpz_grant}
")

# README.md shows docs/screenshot.png beside it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    ${kxpz_out}/doc/copyright ${kxpz_out}/doc/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
