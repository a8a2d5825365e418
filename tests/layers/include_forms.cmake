# cmake -DSOURCE_DIR=<top of the tree> -P include_forms.cmake
#
# Every include in quotes names its header from the top of the tree
# ("core/settings.h"). The compiler looks for a quoted include beside the
# including file before it looks on the include path, so a form relative to
# the file's own folder ("win32/main_window.h" written in ui/) would reach
# past the layers' include directories.
set(bad)
file(GLOB top LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(dir IN LISTS top)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${dir} OR dir MATCHES "^(\\.|build)")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.rc)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+/" first "${header}")
      if(first STREQUAL "" OR first MATCHES "^\\.\\.?/$"
          OR NOT IS_DIRECTORY ${SOURCE_DIR}/${first})
        list(APPEND bad "${file}: #include \"${header}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "Includes that do not name their header from the top of the tree:\n  ${text}")
endif()
