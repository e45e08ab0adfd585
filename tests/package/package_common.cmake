# What the package tests share: running a step, and installing a build into a fresh prefix.

# Runs a command; a failure ends the test with the command and its output. Its output is left in
# `last_output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "package test: `${cmd}` failed (${rc}):\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# Installs the build in `build_dir` into `prefix` (emptied first) and sets `libdir` to the library
# folder under it, as the installed package config sits at <libdir>/cmake/NQService.
function(install_into build_dir prefix)
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${build_dir} --prefix ${prefix})
  file(GLOB_RECURSE cmake_files RELATIVE ${prefix} ${prefix}/*/NQServiceConfig.cmake)
  if(NOT cmake_files)
    message(FATAL_ERROR "package test: no NQServiceConfig.cmake installed")
  endif()
  list(GET cmake_files 0 config_file)
  get_filename_component(dir ${config_file} DIRECTORY)  # <libdir>/cmake/NQService
  get_filename_component(dir ${dir} DIRECTORY)
  get_filename_component(dir ${dir} DIRECTORY)
  set(libdir ${dir} PARENT_SCOPE)
endfunction()

# Compiler and linker flags of the sanitizers the build used, for a host built beside it.
set(san_flags "")
if(SANITIZE)
  set(san_flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()
separate_arguments(san_list UNIX_COMMAND "${san_flags}")
