# The library as another project finds it once installed: the generated
# <pixquill/version.h>, the CMake package (find_package(pixquill 1.1) gives
# pixquill::image, pixquill::picture, pixquill::formats and
# pixquill::convert) and pkg-config's pixquill.pc. Included after image/,
# picture/, formats/ and convert/,
# whose targets the package exports.

configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${PROJECT_BINARY_DIR}/include/pixquill/version.h @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/include/pixquill/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pixquill COMPONENT development)

set(pixquill_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pixquill)
install(EXPORT pixquill-targets
  NAMESPACE pixquill::
  DESTINATION ${pixquill_config_dir}
  COMPONENT development)

include(CMakePackageConfigHelpers)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/pixquill-config.cmake.in
  ${PROJECT_BINARY_DIR}/pixquill-config.cmake
  INSTALL_DESTINATION ${pixquill_config_dir})
# 1.x consumers take any 1.y at or above the version they ask for.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/pixquill-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/pixquill-config.cmake
  ${PROJECT_BINARY_DIR}/pixquill-config-version.cmake
  DESTINATION ${pixquill_config_dir}
  COMPONENT development)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/decoders/system.cmake
  DESTINATION ${pixquill_config_dir}
  RENAME pixquill-decoders.cmake
  COMPONENT development)

# pkg-config's file. Installed into /usr, as the Debian package is, it names
# /usr plainly, so that pkg-config recognises /usr/include as the system's
# and leaves it out of --cflags. Anywhere else it finds the prefix from where
# it lies (${pcfiledir} is <prefix>/<libdir>/pkgconfig), so that the
# installed tree may move. The choice is made at install time, when the
# prefix is known (cmake --install --prefix may differ from the configured
# one); the list of installed files keeps it.
file(RELATIVE_PATH pc_to_prefix
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(PIXQUILL_IMAGE_LIBRARY $<TARGET_LINKER_FILE_BASE_NAME:pixquill_image>)
set(PIXQUILL_PICTURE_LIBRARY $<TARGET_LINKER_FILE_BASE_NAME:pixquill_picture>)
set(PIXQUILL_FORMATS_LIBRARY $<TARGET_LINKER_FILE_BASE_NAME:pixquill_formats>)
set(PIXQUILL_CONVERT_LIBRARY $<TARGET_LINKER_FILE_BASE_NAME:pixquill_convert>)
foreach(form relocatable system)
  if(form STREQUAL "relocatable")
    set(PIXQUILL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  else()
    set(PIXQUILL_PC_PREFIX /usr)
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/pixquill.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${form}.pc.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/${form}/pixquill.pc
    INPUT ${PROJECT_BINARY_DIR}/pkgconfig/${form}.pc.in)
endforeach()
install(CODE "block(PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
  set(form relocatable)
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/?\$\")
    set(form system)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
    TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/\${form}/pixquill.pc\")
  endblock()" COMPONENT development)
