# Builds the .deb into WORK with the build's CPack configuration, then checks its file list,
# its dependencies, lintian's verdict (no error), the manual pages' sections, and that the
# programs it carries run (`--version`) once unpacked, the reader opening the demo issue.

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
if(NOT deb MATCHES "kalmir_${VERSION}-${RELEASE}_[a-z0-9]+\\.deb$")
  message(FATAL_ERROR "unexpected package name ${deb}")
endif()

execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
set(expected
  ./usr/bin/kalmir-headless ./usr/bin/spptool ./usr/bin/gen_art ./usr/bin/gen_music
  ./usr/share/man/man1/kalmir-headless.1.gz ./usr/share/man/man1/spptool.1.gz
  ./usr/share/doc/kalmir/README.md ./usr/share/doc/kalmir/AUTHORING.md
  ./usr/share/doc/kalmir/copyright ./usr/share/doc/kalmir/changelog.Debian.gz
  "./usr/share/kalmir/demo/KALMIR#1.SPP" "./usr/share/kalmir/demo/KALMIR#1.MUS")
if(SDL)
  list(APPEND expected ./usr/bin/kalmir ./usr/share/man/man1/kalmir.1.gz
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

execute_process(COMMAND dpkg-deb --field ${deb} Recommends OUTPUT_VARIABLE recommends)
foreach(fonts console-setup-linux console-data)
  if(NOT recommends MATCHES "${fonts}")
    message(FATAL_ERROR "Recommends lacks ${fonts} (the authoring guide's console fonts): ${recommends}")
  endif()
endforeach()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --no-tag-display-limit ${deb} OUTPUT_VARIABLE said ERROR_VARIABLE ignored)
  if(said MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian reports errors:\n${said}")
  endif()
else()
  message(WARNING "lintian not installed: the package's lint not checked")
endif()

execute_process(COMMAND dpkg-deb --extract ${deb} ${WORK}/root RESULT_VARIABLE status)

# Each manual page shows the sections a user looks for.
set(pages kalmir-headless spptool)
if(SDL)
  list(APPEND pages kalmir)
endif()
foreach(page ${pages})
  execute_process(COMMAND man -l ${WORK}/root/usr/share/man/man1/${page}.1.gz
    OUTPUT_VARIABLE shown ERROR_VARIABLE problems RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT problems STREQUAL "")
    message(FATAL_ERROR "man -l ${page}.1.gz: status ${status}\n${problems}")
  endif()
  foreach(section NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" EXAMPLES)
    if(NOT shown MATCHES "(^|\n)${section}\n")
      message(FATAL_ERROR "the manual page of ${page} has no ${section} section:\n${shown}")
    endif()
  endforeach()
  if(NOT page STREQUAL spptool AND NOT shown MATCHES "(^|\n)KEYS\n")
    message(FATAL_ERROR "the manual page of ${page} has no KEYS section:\n${shown}")
  endif()
  if(NOT shown MATCHES "\n +2 +a wrong command line")
    message(FATAL_ERROR "the manual page of ${page} does not give status 2 for a wrong command line")
  endif()
endforeach()
set(programs spptool)
if(SDL)
  list(APPEND programs kalmir)
endif()
foreach(program ${programs})
  execute_process(COMMAND ${WORK}/root/usr/bin/${program} --version OUTPUT_VARIABLE said RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} --version from the package said '${said}' (status ${status})")
  endif()
endforeach()

# The unpacked reader, started with no issue in an empty folder, opens the demo issue beside it.
if(SDL)
  file(MAKE_DIRECTORY ${WORK}/empty)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
      XDG_CONFIG_HOME=${WORK}/config timeout 5 ${WORK}/root/usr/bin/kalmir
    WORKING_DIRECTORY ${WORK}/empty OUTPUT_VARIABLE said ERROR_VARIABLE told RESULT_VARIABLE status TIMEOUT 30)
  if(NOT told MATCHES "opening the demo issue in [^\n]*/usr/share/kalmir/demo\n")
    message(FATAL_ERROR "the packaged reader did not say it opens the demo issue (status ${status}):\n${told}\n${said}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
