# What `cmake --install` and `make package` (a Debian package made by CPack) carry: the three
# programs and the generators (in their folders' CMakeLists.txt), the manual pages of
# docs/man, the desktop entry with its icon, the demo issue the reader opens when it is given
# none, the docs, and the Debian copyright and changelog.
find_program(GZIP gzip REQUIRED)

set(kalmir_man_pages)
# kalmir_man_page(PROGRAM): docs/man/PROGRAM.1 with the version filled in, gzipped.
function(kalmir_man_page program)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${GZIP} -9nkf ${page}
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/docs/man/${program}.1
    COMMENT "Manual page of ${program}"
    VERBATIM)
  set(kalmir_man_pages ${kalmir_man_pages} ${page}.gz PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

set(VERSION ${PROJECT_VERSION})
set(DEBIAN_VERSION ${PROJECT_VERSION}-${KALMIR_DEBIAN_RELEASE})
if(KALMIR_BUILD_SDL)
  kalmir_man_page(kalmir)
  install(FILES platform/sdl/desktop/kalmir.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES platform/sdl/desktop/kalmir.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
kalmir_man_page(kalmir-headless)
kalmir_man_page(spptool)
add_custom_target(man_pages ALL DEPENDS ${kalmir_man_pages})

# The demo issue, built by scripts/build-issue into the build's issue/ folder with every build
# (a tenth of a second), so that an install always has it.
set(kalmir_demo ${PROJECT_BINARY_DIR}/issue)
add_custom_target(demo_issue ALL
  COMMAND sh -c "\"$0\" \"$1\" >/dev/null" ${PROJECT_SOURCE_DIR}/scripts/build-issue ${PROJECT_BINARY_DIR}
  DEPENDS spptool gen_art gen_music
  COMMENT "The demo issue"
  VERBATIM)
install(FILES "${kalmir_demo}/KALMIR#1.SPP" "${kalmir_demo}/KALMIR#1.MUS"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kalmir/demo PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

configure_file(cmake/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND ${GZIP} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL PATTERN man EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalmir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader of a DOS-era disk magazine, with its authoring tool")
set(CPACK_PACKAGE_DESCRIPTION "kalmir reads the issues of a DOS-era disk magazine as the original
reader did, in a window or full screen; kalmir-headless runs it from a
script without a window, and spptool makes, inspects and unpacks the
issues' files.")
set(CPACK_PACKAGE_CONTACT "kalmir maintainers <kalmir@example.org>")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KALMIR_DEBIAN_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The console fonts the authoring guide's manifests (and the demo issue's) name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs, console-setup-linux, console-data")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
