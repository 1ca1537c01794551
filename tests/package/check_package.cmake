# Builds the .deb into WORK with the build's CPack configuration, then checks its file list,
# its dependencies, and that the programs it carries run (`--version`) once unpacked.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${WORK}, found ${count}")
endif()
set(deb ${debs})
if(NOT deb MATCHES "kalmir_${VERSION}_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "unexpected package name ${deb}")
endif()

execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
set(expected
  ./usr/bin/kalmir-headless ./usr/bin/spptool ./usr/bin/gen_art ./usr/bin/gen_music
  ./usr/share/man/man1/kalmir-headless.1.gz ./usr/share/man/man1/spptool.1.gz
  ./usr/share/doc/kalmir/README.md ./usr/share/doc/kalmir/AUTHORING.md)
if(SDL)
  list(APPEND expected ./usr/bin/kalmir ./usr/share/man/man1/kalmir.1.gz ./usr/bin/kalmir-preview
    ./usr/share/man/man1/kalmir-preview.1.gz
    ./usr/share/applications/kalmir.desktop ./usr/share/icons/hicolor/scalable/apps/kalmir.svg)
endif()
foreach(path ${expected})
  string(FIND "${contents}" " ${path}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${path} is not in the package:\n${contents}")
  endif()
endforeach()
# Nothing of the build itself: no tests, no libraries, no object files.
foreach(stray "_tests\n" "\\.a\n" "\\.o\n" "CMakeFiles")
  if(contents MATCHES "${stray}")
    message(FATAL_ERROR "the package holds build files (${stray}):\n${contents}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb --field ${deb} Depends OUTPUT_VARIABLE depends)
foreach(library libspng0 libc6)
  if(NOT depends MATCHES "${library}")
    message(FATAL_ERROR "Depends lacks ${library}: ${depends}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb --extract ${deb} ${WORK}/root RESULT_VARIABLE status)
set(programs spptool)
if(SDL)
  list(APPEND programs kalmir kalmir-preview)
endif()
foreach(program ${programs})
  execute_process(COMMAND ${WORK}/root/usr/bin/${program} --version OUTPUT_VARIABLE said RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} --version from the package said '${said}' (status ${status})")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
