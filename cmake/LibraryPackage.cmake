# The library as another project finds it once installed: the generated
# <pixquill/version.h>, the CMake package (find_package(pixquill 1.1) gives
# pixquill::image and pixquill::picture) and pkg-config's pixquill.pc.
# Included after image/ and picture/, whose targets the package exports.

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

# pkg-config's file finds the prefix from where it lies (${pcfiledir} is
# <prefix>/<libdir>/pkgconfig), so one file serves every prefix it is
# installed into, a package's staging directory included.
file(RELATIVE_PATH pc_to_prefix
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(PIXQUILL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
set(PIXQUILL_IMAGE_LIBRARY $<TARGET_LINKER_FILE_BASE_NAME:pixquill_image>)
set(PIXQUILL_PICTURE_LIBRARY $<TARGET_LINKER_FILE_BASE_NAME:pixquill_picture>)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pixquill.pc.in ${PROJECT_BINARY_DIR}/pixquill.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/pixquill.pc INPUT ${PROJECT_BINARY_DIR}/pixquill.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/pixquill.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
