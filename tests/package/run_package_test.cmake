# Installs a build into a fresh prefix, then builds and runs a host against the installed files:
# once through find_package(NQService), once with the flags pkg-config gives, and a C++17 host
# with those flags.
#
# cmake -DBUILD_DIR=... -DHOST_SOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#       -DPKG_CONFIG=... [-DHOST17_SOURCE=...] [-DSANITIZE=address,undefined]
#       -P run_package_test.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR HOST_SOURCE_DIR WORK_DIR CXX GENERATOR PKG_CONFIG)
  if(NOT ${var})
    message(FATAL_ERROR "package test: ${var} not given")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/package_common.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# 1. Install.
install_into(${BUILD_DIR} ${prefix})
foreach(file ${libdir}/libnqservice.so ${libdir}/libriveder.so ${libdir}/pkgconfig/nqservice.pc
             include/nqservice/nqservice.h include/nqservice/service.h)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "package test: ${file} not installed")
  endif()
endforeach()
# Only the public headers are installed, and the test kit's three headers.
set(testfeed_headers riveder/riveder_feed.h market/market_feed.h proxy/riveder.h)
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
foreach(header ${headers})
  string(REGEX REPLACE "^nqservice/testfeed/" "" kit_header "${header}")
  if(NOT header MATCHES "^nqservice/[a-z_]+\\.h$" AND
     NOT (header MATCHES "^nqservice/testfeed/" AND kit_header IN_LIST testfeed_headers))
    message(FATAL_ERROR "package test: unexpected installed file include/${header}")
  endif()
endforeach()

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
