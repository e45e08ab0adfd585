# Installs a build into a fresh prefix, then builds and runs a host against the installed files:
# once through find_package(NQService), once with the flags pkg-config gives, and a C++17 host
# with those flags.
#
# cmake -DBUILD_DIR=... -DHOST_SOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#       -DPKG_CONFIG=... [-DHOST17_SOURCE=...] [-DSANITIZE=address,undefined]
#       -P run_package_test.cmake
foreach(var BUILD_DIR HOST_SOURCE_DIR WORK_DIR CXX GENERATOR PKG_CONFIG)
  if(NOT ${var})
    message(FATAL_ERROR "package test: ${var} not given")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "package test: `${cmd}` failed (${rc}):\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# 1. Install.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE cmake_files RELATIVE ${prefix} ${prefix}/*/NQServiceConfig.cmake)
if(NOT cmake_files)
  message(FATAL_ERROR "package test: no NQServiceConfig.cmake installed")
endif()
list(GET cmake_files 0 config_file)
get_filename_component(libdir ${config_file} DIRECTORY)  # <libdir>/cmake/NQService
get_filename_component(libdir ${libdir} DIRECTORY)
get_filename_component(libdir ${libdir} DIRECTORY)
foreach(file ${libdir}/libnqservice.so ${libdir}/libriveder.so ${libdir}/pkgconfig/nqservice.pc
             include/nqservice/nqservice.h include/nqservice/service.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "package test: ${file} not installed")
  endif()
endforeach()
# Only the public headers are installed.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
foreach(header ${headers})
  if(NOT header MATCHES "^nqservice/[a-z_]+\\.h$")
    message(FATAL_ERROR "package test: unexpected installed file include/${header}")
  endif()
endforeach()

set(san_flags "")
if(SANITIZE)
  set(san_flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

# 2. find_package host, configured against the prefix only.
run(${CMAKE_COMMAND} -S ${HOST_SOURCE_DIR} -B ${WORK_DIR}/host -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    "-DCMAKE_CXX_FLAGS=${san_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${san_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
# No LD_LIBRARY_PATH: the host finds the library by its run path, the library finds the proxy
# beside itself.
run(${WORK_DIR}/host/package_host)
message(STATUS "find_package host: ${last_output}")

# 3. pkg-config host.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
run(${PKG_CONFIG} --modversion nqservice)
string(STRIP "${last_output}" pc_version)
run(${PKG_CONFIG} --cflags --libs nqservice)
string(STRIP "${last_output}" pc_flags)
message(STATUS "pkg-config --cflags --libs nqservice: ${pc_flags}")
if(NOT pc_flags MATCHES "-lnqservice" OR NOT pc_flags MATCHES "-I")
  message(FATAL_ERROR "package test: pkg-config flags incomplete: ${pc_flags}")
endif()
separate_arguments(pc_list UNIX_COMMAND "${pc_flags}")
separate_arguments(san_list UNIX_COMMAND "${san_flags}")
run(${CXX} -std=c++20 -Wall -Wextra -Werror ${san_list} "-DNQ_PACKAGE_VERSION=\"${pc_version}\""
    ${HOST_SOURCE_DIR}/package_host.cpp ${pc_list} -o ${WORK_DIR}/pc_host)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${libdir})
run(${WORK_DIR}/pc_host)
message(STATUS "pkg-config host: ${last_output}")

# 4. The installed headers in a C++17 host, with the same flags.
if(HOST17_SOURCE)
  run(${CXX} -std=c++17 -Wall -Wextra -Wpedantic -Wshadow -Werror ${san_list} ${HOST17_SOURCE}
      ${pc_list} -o ${WORK_DIR}/cpp17_host)
  run(${WORK_DIR}/cpp17_host)
  message(STATUS "C++17 host: ${last_output}")
endif()
