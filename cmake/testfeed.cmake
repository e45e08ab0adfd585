# The test kit: what a host developer needs to drive the library without a real data proxy. The
# stand-in proxy libriveder.so (installed with the library, which links it) with its feed API, and
# the market feed of market/ as a shared library of its own, libnqservice_testfeed.so, exported as
# NQService::testfeed in the package component `testfeed`:
#
#   find_package(NQService 0.2 REQUIRED COMPONENTS testfeed)
#   target_link_libraries(app PRIVATE NQService::nqservice NQService::testfeed)
#
# Its headers go to <includedir>/nqservice/testfeed/, under the paths the project's own code
# includes them by: riveder/riveder_feed.h (the stand-in's store and journal), market/market_feed.h
# (the market feed) and proxy/riveder.h (the proxy's functions and records, which the feed API
# names). They need C++20 (std::span), which the target asks of its users.
#
# The market feed writes its records through the library's internal layout tables
# (src/accessor/record_writer.h). The test-kit library takes the objects it needs of them from the
# internal archive, linked privately, so it needs nothing of the build tree and no internal header
# is installed; those objects stay local to it (cmake/testfeed.map exports namespace riveder
# only), so a program that also loads libnqservice.so sees no clash. In the build tree, tests,
# benchmarks and tools keep linking the static nq_market.

# The market feed's sources, as nq_market_objects compiles them.
get_target_property(nq_testfeed_market_sources nq_market_objects SOURCES)
get_target_property(nq_testfeed_market_dir nq_market_objects SOURCE_DIR)
set(nq_testfeed_sources "")
foreach(source ${nq_testfeed_market_sources})
  if(NOT IS_ABSOLUTE ${source})
    set(source ${nq_testfeed_market_dir}/${source})
  endif()
  list(APPEND nq_testfeed_sources ${source})
endforeach()

add_library(nqservice_testfeed SHARED ${nq_testfeed_sources})
add_library(NQService::testfeed ALIAS nqservice_testfeed)
target_include_directories(nqservice_testfeed
  PRIVATE
    $<TARGET_PROPERTY:nq_market_objects,INCLUDE_DIRECTORIES>
  PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/nqservice/testfeed>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(nqservice_testfeed PUBLIC cxx_std_20)
# The feed API is the stand-in's own: a user of the market feed calls it directly.
target_link_libraries(nqservice_testfeed PUBLIC riveder PRIVATE nqservice_internal)
set_target_properties(nqservice_testfeed PROPERTIES
  EXPORT_NAME testfeed
  CXX_VISIBILITY_PRESET default
  VERSION ${PROJECT_VERSION} SOVERSION ${NQ_SOVERSION}
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/testfeed.map
  # Installed beside the stand-in proxy, found there whatever the host's run path.
  INSTALL_RPATH "$ORIGIN")
target_link_options(nqservice_testfeed PRIVATE
  "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/testfeed.map")
if(NOT NQ_SANITIZE)
  # Self-contained: every object it needs is in it or in libriveder.so.
  target_link_options(nqservice_testfeed PRIVATE "-Wl,--no-undefined")
endif()

install(TARGETS nqservice_testfeed EXPORT NQServiceTestfeedTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT testfeed NAMELINK_COMPONENT testfeed)
set(nq_testfeed_includedir ${CMAKE_INSTALL_INCLUDEDIR}/nqservice/testfeed)
install(FILES ${PROJECT_SOURCE_DIR}/platform/riveder/riveder_feed.h
  DESTINATION ${nq_testfeed_includedir}/riveder COMPONENT testfeed)
install(FILES ${PROJECT_SOURCE_DIR}/market/market_feed.h
  DESTINATION ${nq_testfeed_includedir}/market COMPONENT testfeed)
install(FILES ${PROJECT_SOURCE_DIR}/src/proxy/riveder.h
  DESTINATION ${nq_testfeed_includedir}/proxy COMPONENT testfeed)
# NQServiceConfig.cmake loads this file when the component is asked for.
install(EXPORT NQServiceTestfeedTargets NAMESPACE NQService::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NQService COMPONENT testfeed)

# pkg-config --cflags --libs nqservice-testfeed: the kit's flags with the library's.
configure_file(${PROJECT_SOURCE_DIR}/cmake/nqservice-testfeed.pc.in
  ${PROJECT_BINARY_DIR}/nqservice-testfeed.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nqservice-testfeed.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT testfeed)
