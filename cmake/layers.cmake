# Which folders each layer may include, and the include directory that lets it
# include nothing else.
#
# Includes name a header from the top of the source tree ("core/settings.h",
# "ui/model/edition.h"), but no target has the source tree itself on its
# include path. Each layer gets a directory of its own in the build tree,
# layers/<layer>/, holding symbolic links to exactly the folders it may
# include: its own and those below it. A wrong-layer include then fails with
# "No such file or directory". The sets are closed downward, so a target's own
# directory also resolves every header of the libraries it links (whose
# directories it gets through the link as well).
#
#   app -> ui (the Qt window in ui/, the Win32 window in ui/win32)
#       -> ui/model (the tray program without its toolkit)
#       -> reset, history, metrics -> core -> net, platform
#
# net uses nothing of ours (not even platform). ui/model lies inside ui/, so
# a layer that may see ui/model but not the Qt window gets a real ui/
# directory holding only a model link; the Qt window's own headers sit
# directly in ui/ and are linked one by one ("ui/."), so that ui/win32 stays
# out of the Qt window's sight and the other way round.
#
# tests/<x> may include the tests of its own layer and of the layers below,
# and the fixtures every test shares (tests/support, tests/lab,
# tests/sanitized_build.h); it reaches the product's headers through the
# libraries it links. tests/layers proves that a wrong-layer include fails,
# and that every quoted include is written from the top of the tree: the
# compiler looks for a quoted include beside the including file first, so a
# form relative to the file's own folder would get past these directories.

set(pingard_below_core core net platform)
set(pingard_below_ui_model reset history metrics ${pingard_below_core})
set(pingard_below_ui ui/model ${pingard_below_ui_model})

set(PINGARD_LAYER_platform platform)
set(PINGARD_LAYER_net net)
set(PINGARD_LAYER_core ${pingard_below_core})
set(PINGARD_LAYER_reset reset ${pingard_below_core})
set(PINGARD_LAYER_history history ${pingard_below_core})
set(PINGARD_LAYER_metrics metrics ${pingard_below_core})
set(PINGARD_LAYER_ui_model ${pingard_below_ui})
set(PINGARD_LAYER_ui ui/. ${pingard_below_ui})
set(PINGARD_LAYER_ui_win32 ui/win32 ${pingard_below_ui})
set(PINGARD_LAYER_app_common app/common ${pingard_below_ui_model})
set(PINGARD_LAYER_app_headless app/headless app/common ${pingard_below_ui_model})
set(PINGARD_LAYER_app_gui app/gui app/common ui/. ${pingard_below_ui})
set(PINGARD_LAYER_app_win32 app/win32 app/common ui/win32 ${pingard_below_ui})
set(PINGARD_LAYER_fuzz fuzz)

# The tests, by folder under tests/ (each folder of PINGARD_TEST_DIRS needs a
# row here).
set(pingard_test_fixtures tests/sanitized_build.h tests/support tests/lab)
set(pingard_tests_below_core tests/core tests/net tests/platform ${pingard_test_fixtures})
set(pingard_tests_below_ui_model tests/reset tests/history tests/metrics
  ${pingard_tests_below_core})
set(pingard_tests_below_ui tests/ui_model ${pingard_tests_below_ui_model})
set(pingard_tests_app tests/app tests/reliability tests/soak tests/ui tests/win32
  ${pingard_tests_below_ui})

set(PINGARD_TEST_LAYER_support tests/support tests/sanitized_build.h)
set(PINGARD_TEST_LAYER_lab tests/lab tests/support tests/sanitized_build.h)
set(PINGARD_TEST_LAYER_platform tests/platform ${pingard_test_fixtures})
set(PINGARD_TEST_LAYER_net tests/net ${pingard_test_fixtures})
set(PINGARD_TEST_LAYER_core ${pingard_tests_below_core})
set(PINGARD_TEST_LAYER_reset tests/reset ${pingard_tests_below_core})
set(PINGARD_TEST_LAYER_history tests/history ${pingard_tests_below_core})
set(PINGARD_TEST_LAYER_metrics tests/metrics ${pingard_tests_below_core})
set(PINGARD_TEST_LAYER_ui_model ${pingard_tests_below_ui})
set(PINGARD_TEST_LAYER_ui tests/ui ${pingard_tests_below_ui})
set(PINGARD_TEST_LAYER_win32 tests/win32 ${pingard_tests_below_ui})
set(PINGARD_TEST_LAYER_app ${pingard_tests_app})
set(PINGARD_TEST_LAYER_reliability ${pingard_tests_app})
set(PINGARD_TEST_LAYER_soak ${pingard_tests_app})
set(PINGARD_TEST_LAYER_recovery tests/recovery ${pingard_tests_app})
set(PINGARD_TEST_LAYER_layers ${pingard_test_fixtures})

# Makes layers/<name>/ from a list of paths under the source tree: each path
# becomes a link of the same name (its parent folders real directories), and
# "dir/." links every header directly in dir one by one, without dir's
# subfolders. A path under one already linked adds nothing. Sets
# <out_var> to the directory.
function(pingard_make_view name out_var)
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  get_property(made GLOBAL PROPERTY pingard_view_${name})
  if(made)
    set(${out_var} ${view} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY pingard_view_${name} TRUE)
  # Made again at every configure, so that no link of an older layout stays.
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  set(linked)
  foreach(path IN LISTS ARGN)
    set(covered FALSE)
    foreach(done IN LISTS linked)
      string(FIND "${path}/" "${done}/" at)
      if(at EQUAL 0)
        set(covered TRUE)
      endif()
    endforeach()
    if(covered)
      continue()
    endif()
    if(path MATCHES "^(.*)/\\.$")
      # One folder's own headers. Listed at configure time, and listed again
      # when a header is added or removed there (CONFIGURE_DEPENDS); these
      # are include links, not a target's sources.
      set(dir ${CMAKE_MATCH_1})
      file(GLOB headers LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}/${dir}
        CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
      file(MAKE_DIRECTORY ${view}/${dir})
      foreach(header IN LISTS headers)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir}/${header} ${view}/${dir}/${header}
          SYMBOLIC)
      endforeach()
      continue()
    endif()
    # A folder a build leaves out may be missing (a test folder not yet
    # written): what is not there cannot be included anyway.
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      continue()
    endif()
    get_filename_component(parent ${view}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${view}/${path} SYMBOLIC)
    list(APPEND linked ${path})
  endforeach()
  set(${out_var} ${view} PARENT_SCOPE)
endfunction()

# pingard_layer(<target> <layer> [PUBLIC|PRIVATE]): the target's headers are
# included through its layer's directory. Libraries hand it on (PUBLIC, the
# default); programs keep it (PRIVATE).
function(pingard_layer target layer)
  set(scope PUBLIC)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})
  endif()
  if(NOT DEFINED PINGARD_LAYER_${layer})
    message(FATAL_ERROR "No layer ${layer} in cmake/layers.cmake")
  endif()
  pingard_make_view(${layer} view ${PINGARD_LAYER_${layer}})
  target_include_directories(${target} ${scope} ${view})
endfunction()

# The include directory of the tests in tests/<dir>.
function(pingard_test_view dir out_var)
  if(NOT DEFINED PINGARD_TEST_LAYER_${dir})
    message(FATAL_ERROR "tests/${dir} has no row in cmake/layers.cmake (PINGARD_TEST_LAYER_${dir})")
  endif()
  pingard_make_view(tests_${dir} view ${PINGARD_TEST_LAYER_${dir}})
  set(${out_var} ${view} PARENT_SCOPE)
endfunction()
