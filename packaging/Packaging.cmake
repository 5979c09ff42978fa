# The Debian package lindquay_VERSION_ARCH.deb, made by CPack's DEB generator (tools/package runs it).
# Its dependencies are found by dpkg-shlibdeps from the installed binaries.

include(GNUInstallDirs)
set(LINDQUAY_MAINTAINER "Lindquay developers <lindquay@example.org>")

# Files Debian wants beside the documents: the copyright file and a changelog in Debian's format.
find_program(DATE_COMMAND date REQUIRED)
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${DATE_COMMAND} -u -R -d "${LINDQUAY_RELEASE_DATE} 00:00:00 UTC"
                OUTPUT_VARIABLE LINDQUAY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(lindquay_deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${LINDQUAY_DOCDIR})
# The lintian tags left on purpose, each with its reason.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME lindquay)

# Strip the installed binaries as dh_strip does: symbols, and the .comment and .note sections.
find_program(STRIP_COMMAND NAMES ${CMAKE_STRIP} strip REQUIRED)
install(CODE "
    foreach(binary lindquay-cli $<$<BOOL:${LINDQUAY_GUI}>:lindquay>)
        execute_process(COMMAND \"${STRIP_COMMAND}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${binary}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lindquay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LINDQUAY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch work on the lines of many text files")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window loads Qt's own translations (Chinese file dialogs and buttons) when they are installed, and its
# Chinese texts need a CJK font (without one they show as boxes).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The synopsis is the summary above; this is the long description, one paragraph per list element.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lindquay splits, merges, filters, searches, de-duplicates, sorts and numbers
the lines of many plain-text files at once: logs of millions of lines, and
files in GBK/GB18030 as well as UTF-8. A file that is rewritten keeps its
old content until the new content is complete on disk.

The window (lindquay) speaks Simplified Chinese; lindquay-cli runs the same
seven commands from a shell.")
include(CPack)
