# Project-wide compile settings and helpers.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
add_link_options($<$<CONFIG:Release>:-s>)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

set(TALVO_VERSION 2.1.0.3)
string(REPLACE "." "," TALVO_VERSION_COMMAS ${TALVO_VERSION})

# Programs and tests land in one folder: bin/, laid out like an installation.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# talvo_add_test(<name> SOURCES ... LIBS ... [GUI] [TIMEOUT s])
# A GoogleTest program run under Wine as one ctest test. GUI tests share the
# display, the clipboard and the focus, so they never run in parallel.
function(talvo_add_test name)
  if(NOT TALVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock talvo_test_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${name}")
  if(T_GUI)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK display)
  endif()
endfunction()

# talvo_pack_skin(<target> <folder> <zip>): packs every file of a skin folder
# into a ZIP archive that a resource script embeds.
function(talvo_pack_skin target folder zip)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E chdir ${folder} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip .
    DEPENDS ${files} VERBATIM)
  add_custom_target(${target} DEPENDS ${zip})
endfunction()

# talvo_client_part(<folder>): the static library talvo_<folder> from every
# .cpp in a client sub-folder, plus its tests/ sub-folder when present.
function(talvo_client_part part)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    return()
  endif()
  add_library(talvo_${part} STATIC ${sources})
  target_include_directories(talvo_${part} PUBLIC ${PROJECT_SOURCE_DIR}/client ${PROJECT_SOURCE_DIR}/platform)
  # Our own and imported targets are linked when they exist (layers appear as
  # they are written); plain names are Windows system libraries.
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      target_link_libraries(talvo_${part} PUBLIC ${dep})
    elseif(NOT dep MATCHES "^talvo_|::")
      target_link_libraries(talvo_${part} PUBLIC ${dep})
    endif()
  endforeach()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# talvo_skin_resource(<target> <skin folder> <zip resource id> [RC lines...])
# Packs the skin folder into a ZIP archive and embeds it in <target> as the
# resource type "ZIPRES" with the given id. Sub-folders "icons" and "files"
# are not packed: they hold the program's icon resources and the loose files
# that ship beside it. Extra arguments are written as lines of the same
# resource script (icons, cursors).
function(talvo_skin_resource target folder id)
  get_filename_component(folder ${folder} ABSOLUTE)
  file(GLOB_RECURSE all RELATIVE ${folder} CONFIGURE_DEPENDS ${folder}/*)
  set(files)
  set(deps)
  foreach(f ${all})
    if(NOT f MATCHES "^(icons|files)/")
      list(APPEND files ${f})
      list(APPEND deps ${folder}/${f})
    endif()
  endforeach()
  list(SORT files)
  set(zip ${CMAKE_CURRENT_BINARY_DIR}/${target}_skin_${id}.zip)
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
    COMMAND ${CMAKE_COMMAND} -E chdir ${folder} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${files}
    DEPENDS ${deps}
    COMMENT "Packing skin ${folder} as ZIPRES ${id}"
    VERBATIM)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_skin_${id}.rc)
  set(lines "#pragma code_page(65001)\n${id} ZIPRES \"${zip}\"\n")
  foreach(line ${ARGN})
    string(APPEND lines "${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${rc} CONTENT "${lines}")
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${zip})
  # Keep the archive beside the build for tools that read it directly.
  set_property(TARGET ${target} APPEND PROPERTY TALVO_SKIN_ZIPS ${zip})
endfunction()
