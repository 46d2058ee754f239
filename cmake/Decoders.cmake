# The decoder libraries the convert module links (PRIVATE): pixquill_jpeg
# (libjpeg-turbo), pixquill_png (libspng, with zlib) and pixquill_gif
# (giflib), imported targets of the same versions in every build, so that
# every build decodes to the same pixels.
#
#   native builds                Debian's -dev packages (cmake/decoders/system.cmake),
#                                the static programs their static archives
#                                and a libspng.a built here (Debian has none)
#   the page, Windows, i386,     compiled here (cmake/decoders/CMakeLists.txt)
#   s390x (cross builds)         from Debian's source packages of the versions
#                                the -dev packages installed on this machine have
#
# The source packages are fetched once per machine (cmake/decoders/debian-source)
# and the compiled libraries kept, one folder per compiler and flags, under
# PIXQUILL_CACHE_DIR: a fresh build folder builds them again only when the
# compiler, its flags or a version changes.
set(PIXQUILL_CACHE_DIR "$ENV{PIXQUILL_CACHE_DIR}" CACHE PATH
  "Where the decoders' source packages and compiled libraries are kept (empty: /var/cache/pixquill)")
if(PIXQUILL_CACHE_DIR)
  set(pixquill_cache ${PIXQUILL_CACHE_DIR})
else()
  set(pixquill_cache /var/cache/pixquill)
endif()

# A cross build has no Debian library of its target; the page none at all.
if(CMAKE_CROSSCOMPILING)
  set(pixquill_decoders_default source)
else()
  set(pixquill_decoders_default system)
endif()
set(PIXQUILL_DECODERS ${pixquill_decoders_default} CACHE STRING
  "The decoder libraries: system (Debian's -dev packages) or source (compiled from Debian's source packages)")
set_property(CACHE PIXQUILL_DECODERS PROPERTY STRINGS system source)

# The static programs (cmake/Options.cmake) link static archives.
set(PIXQUILL_DECODERS_STATIC OFF)
if(PIXQUILL_DECODERS STREQUAL "system" AND PIXQUILL_STATIC_RELEASE
    AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(PIXQUILL_DECODERS_STATIC ON)
endif()

# Compiling them takes C, which is enabled at file scope.
if(PIXQUILL_DECODERS STREQUAL "source" OR PIXQUILL_DECODERS_STATIC)
  enable_language(C)
endif()

# pixquill_debian_source(<variable> <dev package>): the unpacked source
# package of the installed <dev package>'s version.
function(pixquill_debian_source variable dev_package)
  execute_process(
    COMMAND dpkg-query -W -f=\${source:Package}\ \${source:Version} ${dev_package}
    OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "${dev_package} is not installed: the build compiles its source package of the same version")
  endif()
  separate_arguments(source UNIX_COMMAND "${source}")
  execute_process(
    COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/decoders/debian-source
      ${pixquill_cache}/debian-source ${source}
    OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${variable} ${folder} PARENT_SCOPE)
endfunction()

# pixquill_compiled_decoders(<prefix variable> <library>...): the libraries
# (jpeg, spng, gif, zlib) compiled with this build's C compiler and flags
# into a folder of the cache; its lib/ and include/.
function(pixquill_compiled_decoders variable)
  set(arguments)
  set(key "${CMAKE_C_COMPILER} ${CMAKE_C_COMPILER_VERSION} ${CMAKE_C_FLAGS} ${CMAKE_TOOLCHAIN_FILE}")
  foreach(library IN LISTS ARGN)
    # library: the -dev package whose version is compiled
    set(package_jpeg libjpeg62-turbo-dev)
    set(package_spng libspng-dev)
    set(package_gif libgif-dev)
    set(package_zlib zlib1g-dev)
    pixquill_debian_source(source ${package_${library}})
    string(TOUPPER ${library} upper)
    list(APPEND arguments -DPIXQUILL_${upper}_SOURCE=${source})
    string(APPEND key " ${source}")
  endforeach()
  # Every file that says how they are compiled takes part in the key.
  file(GLOB how ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/decoders/*
    ${CMAKE_CURRENT_FUNCTION_LIST_FILE} ${CMAKE_TOOLCHAIN_FILE})
  foreach(file IN LISTS how)
    file(SHA256 ${file} hash)
    string(APPEND key " ${hash}")
  endforeach()
  string(SHA256 key "${key}")
  string(SUBSTRING ${key} 0 16 key)
  string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" system "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
  set(prefix ${pixquill_cache}/decoders/${system}-${key})
  if(NOT EXISTS ${prefix}/complete)
    message(STATUS "Compiling the decoder libraries (${ARGN}) into ${prefix}")
    set(work ${PROJECT_BINARY_DIR}/decoders)
    file(REMOVE_RECURSE ${work} ${prefix}.partial)
    set(toolchain)
    if(CMAKE_TOOLCHAIN_FILE)
      set(toolchain -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    # Fast, the page's too: there -Os would save 15 KB of its 234 KB and cost
    # 15 % of a JPEG's decoding time (doc/performance.md).
    # Each step's output goes to the build's log, shown when it fails.
    set(log ${PROJECT_BINARY_DIR}/decoders.log)
    file(REMOVE ${log})
    macro(step)
      execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
      file(APPEND ${log} "${output}")
      if(failed)
        message(FATAL_ERROR "Compiling the decoder libraries failed (${log}):\n${output}")
      endif()
    endmacro()
    step(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/decoders -B ${work}
        -G ${CMAKE_GENERATOR} ${toolchain}
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        -DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_INSTALL_PREFIX=${prefix}.partial
        ${arguments})
    step(${CMAKE_COMMAND} --build ${work} --parallel 2)
    step(${CMAKE_COMMAND} --install ${work})
    # Only a whole folder enters the cache.
    file(TOUCH ${prefix}.partial/complete)
    file(RENAME ${prefix}.partial ${prefix} RESULT failed)
    file(REMOVE_RECURSE ${work} ${prefix}.partial)
  endif()
  set(${variable} ${prefix} PARENT_SCOPE)
endfunction()

if(PIXQUILL_DECODERS STREQUAL "source")
  pixquill_compiled_decoders(prefix jpeg spng gif zlib)
  foreach(row "jpeg;jpeg" "png;spng" "gif;gif" "zlib;z")
    list(GET row 0 name)
    list(GET row 1 library)
    add_library(pixquill_${name} STATIC IMPORTED)
    set_target_properties(pixquill_${name} PROPERTIES
      IMPORTED_LOCATION ${prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}${library}${CMAKE_STATIC_LIBRARY_SUFFIX}
      INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
  endforeach()
  set_property(TARGET pixquill_png APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
  set_property(TARGET pixquill_png APPEND PROPERTY INTERFACE_LINK_LIBRARIES pixquill_zlib)
else()
  if(PIXQUILL_DECODERS_STATIC)
    pixquill_compiled_decoders(prefix spng)
    set(PIXQUILL_SPNG_ARCHIVE ${prefix}/lib/libspng.a)
    set(PIXQUILL_SPNG_INCLUDE_DIR ${prefix}/include)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/decoders/system.cmake)
  if(PIXQUILL_DECODERS_MISSING)
    message(FATAL_ERROR "The decoder libraries: ${PIXQUILL_DECODERS_MISSING}")
  endif()
endif()
