# What `cmake --install` and `make package` (a Debian package made by CPack) carry: the three
# programs and the generators (in their folders' CMakeLists.txt), the manual pages made from
# the programs' --help by help2man, the desktop entry with its icon, and the docs.
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

set(kalmir_man_pages)
# kalmir_man_page(PROGRAM "one-line description"): PROGRAM.1.gz from `PROGRAM --help`.
function(kalmir_man_page program description)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env DISPLAY= WAYLAND_DISPLAY=
      ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION} --name=${description}
      --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${program}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  set(kalmir_man_pages ${kalmir_man_pages} ${page}.gz PARENT_SCOPE)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(KALMIR_BUILD_SDL)
  kalmir_man_page(kalmir "read an issue of the disk magazine")
  kalmir_man_page(kalmir-preview "show an issue that a manifest builds, rebuilt and reloaded on every save")
  install(FILES platform/sdl/desktop/kalmir.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES platform/sdl/desktop/kalmir.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
kalmir_man_page(kalmir-headless "run the disk magazine reader without a window, from a script")
kalmir_man_page(spptool "make, inspect and unpack the files of a disk magazine issue")
add_custom_target(man_pages ALL DEPENDS ${kalmir_man_pages})

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalmir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader of a DOS-era disk magazine, with its authoring tool")
set(CPACK_PACKAGE_DESCRIPTION "kalmir reads the issues of a DOS-era disk magazine as the original reader did,
in a window or full screen; kalmir-headless runs it from a script without a window, and spptool
makes, inspects and unpacks the issues' files.")
set(CPACK_PACKAGE_CONTACT "kalmir maintainers <kalmir@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
