// The version of the library these headers belong to. The build takes its version from here
// (CMakeLists.txt reads these lines), so the headers, the shared library's file name and soname,
// the CMake package and the pkg-config file all carry the same one. docs/compatibility.md says
// what a change of each number may break.
#ifndef NQSERVICE_VERSION_H_
#define NQSERVICE_VERSION_H_

#define NQSERVICE_VERSION_MAJOR 0
#define NQSERVICE_VERSION_MINOR 2
#define NQSERVICE_VERSION_PATCH 0
#define NQSERVICE_VERSION_STRING "0.2.0"

// One number that orders versions: major * 10000 + minor * 100 + patch (0.2.0 is 200).
#define NQSERVICE_VERSION \
  (NQSERVICE_VERSION_MAJOR * 10000 + NQSERVICE_VERSION_MINOR * 100 + NQSERVICE_VERSION_PATCH)

#endif  // NQSERVICE_VERSION_H_
