# The example host against an installed package, as a host developer builds it: installs the
# build, moves the prefix elsewhere (an install must not depend on where it was made, nor on the
# build tree), configures examples/minimal_host with that prefix alone, builds and runs it and
# checks the bars it prints; then builds it again with the flags pkg-config gives for the test kit
# and checks that it prints the same.
#
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DEXAMPLE_SOURCE_DIR=... -DWORK_DIR=... -DCXX=...
#       -DGENERATOR=... -DPKG_CONFIG=... -DREADELF=... -DSOVERSION=... -DRIVEDER_SOVERSION=...
#       [-DSANITIZE=address,undefined] -P run_example_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR EXAMPLE_SOURCE_DIR WORK_DIR CXX GENERATOR PKG_CONFIG READELF
            SOVERSION RIVEDER_SOVERSION)
  if(NOT ${var})
    message(FATAL_ERROR "example test: ${var} not given")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/package_common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# 1. Install, then move the prefix.
install_into(${BUILD_DIR} ${WORK_DIR}/installed)
set(prefix ${WORK_DIR}/moved)
file(RENAME ${WORK_DIR}/installed ${prefix})

# 2. The installed libraries: the sonames, each finds what it needs beside itself ($ORIGIN) and
# none names a folder of the build.
set(libraries
  "libnqservice.so.${SOVERSION}"
  "libnqservice_testfeed.so.${SOVERSION}"
  "libriveder.so.${RIVEDER_SOVERSION}")
foreach(library ${libraries})
  if(NOT EXISTS ${prefix}/${libdir}/${library})
    message(FATAL_ERROR "example test: ${libdir}/${library} not installed")
  endif()
  run(${READELF} -d ${prefix}/${libdir}/${library})
  set(dynamic "${last_output}")
  if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[${library}\\]")
    message(FATAL_ERROR "example test: ${library} does not carry the soname ${library}:\n${dynamic}")
  endif()
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${dynamic}")
  foreach(path ${paths})
    if(NOT path MATCHES "\\[\\$ORIGIN\\]$")
      message(FATAL_ERROR "example test: ${library} has a run path other than $ORIGIN: ${path}")
    endif()
  endforeach()
endforeach()
run(${READELF} -d ${prefix}/${libdir}/libnqservice_testfeed.so.${SOVERSION})
if(NOT last_output MATCHES "\\(NEEDED\\)[^\n]*\\[libriveder.so.${RIVEDER_SOVERSION}\\]")
  message(FATAL_ERROR "example test: the test kit does not link libriveder.so.${RIVEDER_SOVERSION}")
endif()
# The package's own files name no folder of the build or of the source.
file(GLOB_RECURSE package_files ${prefix}/*.cmake ${prefix}/*.pc)
foreach(file ${package_files})
  file(READ ${file} text)
  foreach(folder ${BUILD_DIR} ${SOURCE_DIR} ${WORK_DIR})
    string(FIND "${text}" "${folder}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "example test: ${file} names ${folder}")
    endif()
  endforeach()
endforeach()

# The lines the example prints that its market fixes: live 5-minute and day bars of both
# instruments, prices through the formatter with the decimals of their tick size.
set(expected_lines
  "1301: last 49.15, day volume 46, 5 trades"
  "  2024/06/04 09:00 live     open 48.70  high 48.85  low 48.65  close 48.65  volume 32"
  "  2024/06/04 09:10 live     open 49.15  high 49.15  low 49.15  close 49.15  volume 3"
  "  2024/06/03       history  open 48.50  high 48.75  low 48.50  close 48.60  volume 50"
  "  2024/06/04       live     open 48.70  high 49.15  low 48.65  close 49.15  volume 46"
  "  2024/06/04 08:45 live     open 20130  high 20145  low 20130  close 20145  volume 1400"
  "  2024/06/04       live     open 20130  high 20175  low 20110  close 20175  volume 3400"
  "minimal host: done")
function(check_output what output)
  foreach(line ${expected_lines})
    string(FIND "${output}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "example test: ${what} did not print\n${line}\nbut:\n${output}")
    endif()
  endforeach()
endfunction()

# 3. find_package(NQService COMPONENTS testfeed), with the moved prefix alone.
run(${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE_DIR} -B ${WORK_DIR}/example -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    "-DCMAKE_CXX_FLAGS=${san_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${san_flags}")
file(STRINGS ${WORK_DIR}/example/CMakeCache.txt package_dir REGEX "^NQService_DIR:")
string(FIND "${package_dir}" "${prefix}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "example test: the package was not found in the prefix: ${package_dir}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
# No LD_LIBRARY_PATH: the example finds the libraries by its run path, they find the proxy beside
# themselves.
run(${WORK_DIR}/example/minimal_host)
set(cmake_output "${last_output}")
check_output("the example built with find_package" "${cmake_output}")
message(STATUS "find_package example:\n${cmake_output}")

# 4. pkg-config --cflags --libs nqservice-testfeed (which brings nqservice's flags).
set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs nqservice-testfeed)
string(STRIP "${last_output}" pc_flags)
message(STATUS "pkg-config --cflags --libs nqservice-testfeed: ${pc_flags}")
separate_arguments(pc_list UNIX_COMMAND "${pc_flags}")
run(${CXX} -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror ${san_list}
    ${EXAMPLE_SOURCE_DIR}/minimal_host.cpp ${pc_list} -o ${WORK_DIR}/pc_minimal_host)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${libdir})
run(${WORK_DIR}/pc_minimal_host)
if(NOT last_output STREQUAL cmake_output)
  message(FATAL_ERROR "example test: the pkg-config build printed\n${last_output}\n"
                      "the find_package build\n${cmake_output}")
endif()
