# Shared settings for every target of the project.

# Where installed programs go: on Linux games/, as game programs and their
# tools do, with the game's pictures and sounds in share/varnstar (the game
# finds them from its own path); on Windows all in the top of the install
# folder, as Windows programs keep their files beside them. On Linux every
# install rule but the game server's is the "game" component, so the two
# Debian packages are two component installs.
if(WIN32)
  set(VARNSTAR_INSTALL_BIN .)
  set(VARNSTAR_INSTALL_DATA .)
else()
  set(VARNSTAR_INSTALL_BIN games)
  set(VARNSTAR_INSTALL_DATA share/varnstar)
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)
endif()

add_library(varnstar_options INTERFACE)
target_compile_options(varnstar_options INTERFACE -Wall -Wextra)
target_include_directories(varnstar_options INTERFACE ${CMAKE_SOURCE_DIR})
if(VARNSTAR_FUZZ)
  # Every library a fuzzer reaches carries coverage counters, or the fuzzer
  # searches blind; the sanitizers catch what it finds.
  target_compile_options(varnstar_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(varnstar_options INTERFACE -fsanitize=address,undefined)
endif()
if(VARNSTAR_SANITIZE)
  target_compile_options(varnstar_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(varnstar_options INTERFACE -fsanitize=address,undefined)
  # Libraries stay loaded until exit, so leaks of the graphics driver can be
  # told apart by module (tests/asan/lsan.supp); see the source for why.
  target_sources(varnstar_options INTERFACE ${CMAKE_SOURCE_DIR}/tests/asan/keep_modules_loaded.cpp)
  target_link_options(varnstar_options INTERFACE -Wl,--export-dynamic-symbol=dlclose)
endif()

# The deterministic core must compute the same doubles on every x86-64
# machine: no contraction into FMA, no fast-math. The one choice made at run
# time, the Very Hard network's register width, keeps every lane's operations
# and their order, so every width gives the same bits.
add_library(varnstar_deterministic INTERFACE)
target_compile_options(varnstar_deterministic INTERFACE -ffp-contract=off -fno-fast-math)

# varnstar_library(NAME SOURCES... [DEPS libs...] [DETERMINISTIC])
function(varnstar_library name)
  cmake_parse_arguments(ARG "DETERMINISTIC" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC varnstar_options ${ARG_DEPS})
  if(ARG_DETERMINISTIC)
    target_link_libraries(${name} PUBLIC varnstar_deterministic)
  endif()
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# A build-tree path as the programs of this build see it at run time. A
# Windows build made here runs under Wine, whose drive Z: is the Unix root.
function(varnstar_runtime_path out path)
  if(WIN32 AND CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()
varnstar_runtime_path(VARNSTAR_RUNTIME_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
varnstar_runtime_path(VARNSTAR_RUNTIME_BINARY_DIR "${CMAKE_BINARY_DIR}")

# Listing a cross-built test program's cases needs Wine; do it when ctest runs
# rather than after every link.
if(CMAKE_CROSSCOMPILING)
  set(VARNSTAR_DISCOVERY_MODE PRE_TEST)
else()
  set(VARNSTAR_DISCOVERY_MODE POST_BUILD)
endif()

# varnstar_test(NAME SOURCES... DEPS libs... [LABELS labels...])
function(varnstar_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnstar_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE VARNSTAR_SOURCE_DIR="${VARNSTAR_RUNTIME_SOURCE_DIR}"
                                             VARNSTAR_BINARY_DIR="${VARNSTAR_RUNTIME_BINARY_DIR}")
  # A hang fails its test after five minutes instead of holding the run.
  gtest_discover_tests(${name} PROPERTIES LABELS unit TIMEOUT 300 DISCOVERY_TIMEOUT 60
                       DISCOVERY_MODE ${VARNSTAR_DISCOVERY_MODE})
  # A list given to the discovery's PROPERTIES is split into separate
  # arguments on its way, so further labels are set afterwards on the tests
  # it found (ctest reads this file after the discovery's own).
  if(ARG_LABELS)
    set(labels unit ${ARG_LABELS})
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}"
         "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# varnstar_fuzzer(NAME SOURCES... DEPS libs...): a libFuzzer target, built
# only with VARNSTAR_FUZZ, and a ctest entry that runs it for a short while.
function(varnstar_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VARNSTAR_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnstar_options ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -max_total_time=${VARNSTAR_FUZZ_SECONDS} -print_final_stats=1 ${corpus} ${seeds})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# varnstar_benchmark(NAME SOURCES... DEPS libs...)
function(varnstar_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnstar_options ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds the CMakeLists of a folder only once it exists, so each subsystem can
# arrive in its own change.
macro(varnstar_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# varnstar_windows_program(TARGET [RESOURCES lines...]): on Windows, embeds
# the application manifest (packaging/windows/application.manifest.in) and
# any further resource-script lines in the program. Nothing elsewhere.
function(varnstar_windows_program target)
  cmake_parse_arguments(ARG "" "" "RESOURCES" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  set(VARNSTAR_MANIFEST_NAME ${target})
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/application.manifest.in ${manifest} @ONLY)
  # 1 is the manifest a program is started with, 24 the manifest type.
  set(script "1 24 \"${manifest}\"\n")
  foreach(line IN LISTS ARG_RESOURCES)
    string(APPEND script "${line}\n")
  endforeach()
  # Written only when it changes, so a reconfigure does not relink.
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  file(CONFIGURE OUTPUT ${resources} CONTENT "${script}")
  target_sources(${target} PRIVATE ${resources})
  set_property(SOURCE ${resources} APPEND PROPERTY OBJECT_DEPENDS ${manifest})
endfunction()
