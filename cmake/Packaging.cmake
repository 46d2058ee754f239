# What an installed pixquill holds besides the targets (the licence, the man
# pages, the changelog), and CPack: two Debian packages on Linux, a .zip of
# the programs on Windows. Included last, once every install rule exists.
#
# Every install rule belongs to one of two components:
#   programs     every program, its man page, the licence       -> pixquill
#   development  the image, picture, formats and convert modules: libraries, headers,
#                CMake and pkg-config files, the licence        -> libpixquill-dev
# A rule that names no component lands in `programs` (the top-level
# CMakeLists sets the default before any subdirectory), so a new program
# needs only its install(TARGETS) line, and a new doc/<program>.1 is picked
# up by the glob below.

set(pixquill_package_programs pixquill)
set(pixquill_package_development libpixquill-dev)

# Installs `source` into `destination` (relative to the prefix) as a file
# derived from it at install time (cmake/derive.cmake, MODE crlf or gzip),
# so that any install, after a build of only some targets too, has it. The
# block keeps the script's variables to itself but hands back the list of
# installed files, which install_manifest.txt is written from.
function(pixquill_install_derived mode source destination name component)
  set(derived ${PROJECT_BINARY_DIR}/derived/${name})
  install(CODE "block(PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
    set(MODE ${mode})
    set(IN [[${source}]])
    set(OUT [[${derived}]])
    set(GZIP [[${PIXQUILL_GZIP}]])
    include([[${PROJECT_SOURCE_DIR}/cmake/derive.cmake]])
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES [[${derived}]])
    endblock()" COMPONENT ${component})
endfunction()

# The texts that show the version carry @PROJECT_VERSION@, replaced here
# from project(VERSION), the one place the number is written (besides the
# Debian changelog, checked against it below).
function(pixquill_versioned source out)
  get_filename_component(name ${source} NAME)
  set(${out} ${PROJECT_BINARY_DIR}/versioned/${name})
  configure_file(${source} ${${out}} @ONLY)
  return(PROPAGATE ${out})
endfunction()

if(WIN32)
  # No man pages on Windows: a README written for Windows users instead of
  # the build README, and the licence, as .txt with CR LF, which every
  # Windows editor shows as lines.
  pixquill_versioned(${PROJECT_SOURCE_DIR}/cmake/windows/README.txt readme)
  pixquill_install_derived(crlf ${readme} . README.txt programs)
  pixquill_install_derived(crlf ${PROJECT_SOURCE_DIR}/LICENSE . LICENSE.txt programs)
else()
  # Debian's layout, which suits any Unix: man pages gzipped with -9n (no
  # name, no time stamp: the same bytes at every build), and in each
  # package's share/doc/<package>/ the licence as `copyright` and the
  # changelog as `changelog.gz`.
  find_program(PIXQUILL_GZIP gzip REQUIRED)
  file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.1)
  foreach(page IN LISTS man_pages)
    get_filename_component(name ${page} NAME)
    pixquill_versioned(${page} versioned_page)
    pixquill_install_derived(gzip ${versioned_page} ${CMAKE_INSTALL_MANDIR}/man1 ${name}.gz programs)
  endforeach()

  set(changelog ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
  foreach(component programs development)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pixquill_package_${component}})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${docdir}
      RENAME copyright COMPONENT ${component})
    pixquill_install_derived(gzip ${changelog} ${docdir} changelog.gz ${component})
  endforeach()

  # The changelog's newest entry names the version being built.
  file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^pixquill \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog: the first entry is not version "
      "${PROJECT_VERSION}: ${changelog_head}")
  endif()
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The pixquill authors")
set(CPACK_PACKAGE_CONTACT "The pixquill authors <pixquill@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VERBATIM_VARIABLES ON)  # the descriptions hold quotes
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One .zip of the programs, README.txt and LICENSE.txt; the executables
  # are linked statically and need only Windows' own DLLs.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_COMPONENTS_ALL programs)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)  # only the components listed,
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)  # in one file,
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)     # in one folder
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  # Installed under DESTDIR with the real prefix, /usr, as dpkg will.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_COMPONENTS_ALL programs development)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)   # Depends from dpkg-shlibdeps
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Each component's description begins with its own summary line; the
  # project's one-line description would be put before it otherwise.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${pixquill_package_programs})
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
  set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
"convert WBMP type 0 images to text pictures and back
pixquill reads a WBMP type 0 image (the uncompressed one-bit Wireless
Bitmap) and writes it as a text picture: one line per pixel row, \".\" for
a set bit (white, the background) and \"#\" for a clear bit (black).
quillpix turns such a picture, edited in any text editor, back into a
WBMP, and tells the line and column of anything it cannot take.
pixconvert turns any picture (PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM, a
text picture) into a one-bit WBMP, text picture, PBM, XBM, C header or
MicroPython module for small monochrome displays, scaled and dithered as
Pillow does it.
.
At every start each prints a short banner and writes its maker's CV
page, cv.html, into the current directory.")

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${pixquill_package_development})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  # Static archives give dpkg-shlibdeps nothing to read, yet they call the C
  # library (stdio, the _FORTIFY_SOURCE checks) and libpixquill_convert.a the
  # decoder libraries (cmake/Decoders.cmake), which a program linking them
  # takes from these -dev packages.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libc6-dev, libjpeg62-turbo-dev, libspng-dev, libgif-dev, zlib1g-dev")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"WBMP type 0 image and text picture library of pixquill (static)
The library of pixquill: a one-bit image record, pixel access, a reader
and writer of WBMP type 0 (the uncompressed Wireless Bitmap), and the
text picture of an image both ways, with the line and column of what a
picture gets wrong; PBM, XBM, C headers and MicroPython modules both
ways (pixquill::formats); streams or memory buffers alike; and the
conversion of any picture into a one-bit image (pixquill::convert). Plain records and
free functions that answer status codes; memory comes only from the
caller's allocation functions. The headers need C++17.
.
This package holds the static libraries, the headers, a CMake package
(find_package(pixquill), targets pixquill::image, pixquill::picture,
pixquill::formats and pixquill::convert)
and a pkg-config file.")
endif()

include(CPack)
