# Copies the demo issue into the page's issue/ folder and lists it in issue/manifest.json,
# which the page reads at start. Without a demo issue the list is empty and the page asks for
# the reader's own files. Script mode: cmake -DSOURCE=... -DTARGET=... -P bundle-issue.cmake
file(REMOVE_RECURSE "${TARGET}")
file(MAKE_DIRECTORY "${TARGET}")
set(names)
if(EXISTS "${SOURCE}/KALMIR#1.SPP")
  file(GLOB candidates LIST_DIRECTORIES false "${SOURCE}/*")
  foreach(path ${candidates})
    get_filename_component(name "${path}" NAME)
    string(TOUPPER "${name}" upper)
    if(upper MATCHES "^KALMIR#1\\.(SPP|MUS)$" OR upper MATCHES "\\.(MOD|CMF|MID)$")
      file(COPY "${path}" DESTINATION "${TARGET}")
      list(APPEND names "\"${name}\"")
    endif()
  endforeach()
endif()
list(JOIN names ", " joined)
file(WRITE "${TARGET}/manifest.json" "{\"files\": [${joined}]}\n")
