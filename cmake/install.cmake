# Install rules, the exported NQService::nqservice target, package config, version file and
# pkg-config file. The test kit's (component testfeed) are in cmake/testfeed.cmake; the sonames
# in cmake/soversion.cmake.
include(CMakePackageConfigHelpers)

install(TARGETS nqservice EXPORT NQServiceTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/nqservice DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT NQServiceTargets NAMESPACE NQService::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NQService)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/NQServiceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/NQServiceConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NQService)
# A host asking for a version finds only one it can use (docs/compatibility.md): the same major
# version from 1.0 on, the same major and minor before it.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(nq_compatibility SameMinorVersion)
else()
  set(nq_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/NQServiceConfigVersion.cmake
  COMPATIBILITY ${nq_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/NQServiceConfig.cmake
  ${PROJECT_BINARY_DIR}/NQServiceConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NQService)

# The pkg-config file finds the prefix from its own place, so that an install into any prefix
# (cmake --install --prefix, DESTDIR staging) gives correct flags.
file(RELATIVE_PATH NQ_PC_PREFIX_FROM_PCFILEDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/nqservice.pc.in ${PROJECT_BINARY_DIR}/nqservice.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/nqservice.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
