# Checks the dynamic symbol table of the shared library: exactly the three entry points of
# namespace NQService are defined there, under the mangled names hosts link against, and nothing
# else of ours (no class, vtable, typeinfo or inline function leaks out).
#
# cmake -DNM=<nm> -DLIBRARY=<libnqservice.so> -P check_exports.cmake
foreach(var NM LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "check_exports: ${var} not given")
  endif()
endforeach()

set(expected_mangled
  "_ZN9NQService18wzNQServiceReleaseEv"
  "_ZN9NQService22wzNQServiceFireUIEventE10NotifyTypePv"
  "_ZN9NQService23wzNQServiceGetNQServiceERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")
set(expected_demangled
  "NQService::wzNQServiceFireUIEvent(NotifyType, void*)"
  "NQService::wzNQServiceGetNQService(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)"
  "NQService::wzNQServiceRelease()")

# Defined dynamic symbols, one name per entry ("<address> <type> <name>" lines of nm).
function(defined_symbols out)
  execute_process(COMMAND ${NM} -D --defined-only ${ARGN} ${LIBRARY}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed (${rc}): ${err}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
      string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_1}")  # drop a version suffix
      list(APPEND names "${name}")
    endif()
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

defined_symbols(mangled)
defined_symbols(demangled -C)

set(failed FALSE)
foreach(kind mangled demangled)
  if(NOT "${${kind}}" STREQUAL "${expected_${kind}}")
    set(failed TRUE)
    string(REPLACE ";" "\n  " got "${${kind}}")
    string(REPLACE ";" "\n  " want "${expected_${kind}}")
    message(SEND_ERROR "exported ${kind} names differ\n got:\n  ${got}\n expected:\n  ${want}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "export check failed for ${LIBRARY}")
endif()
list(LENGTH mangled n)
message(STATUS "export check: ${n} exports, all three entry points, nothing else")
