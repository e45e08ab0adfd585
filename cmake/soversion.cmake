# The soname versions of the shared libraries, set once here from the project version (which
# include/nqservice/version.h fixes). A soname changes with every version that may break its user
# (docs/compatibility.md): the major version from 1.0 on, major and minor before it.
#
# NQ_SOVERSION          libnqservice, the library a host loads: libnqservice.so.0.2 for 0.2.x.
# NQ_RIVEDER_SOVERSION  the data proxy libnqservice links: libriveder.so.0.2 for 0.2.x. Every
#                       library built to stand as the proxy (the in-memory stand-in
#                       platform/riveder, and any other proxy the project builds) is named riveder
#                       and carries this soname,
#                         set_target_properties(<proxy> PROPERTIES OUTPUT_NAME riveder
#                           VERSION ${PROJECT_VERSION} SOVERSION ${NQ_RIVEDER_SOVERSION})
#                       so that libnqservice's dependency on libriveder.so.<N> is met by whichever
#                       of them is installed. It follows the project version because the proxy's
#                       feed API (riveder/riveder_feed.h, a C++ interface of the test kit) changes
#                       with the project.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(NQ_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(NQ_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
set(NQ_RIVEDER_SOVERSION ${NQ_SOVERSION})
