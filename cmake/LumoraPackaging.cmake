# What the programs need beside themselves once installed, and the two packages CPack makes:
#   cpack -G DEB  the system layout for Debian 12: programs in /usr/bin, menu entries, icons and
#                 the README; dependencies from dpkg-shlibdeps plus the Chinese font
#   cpack -G TGZ  the portable folder: the programs side by side with a start script and the
#                 README, to unpack into any folder one may write (the library grows there)
# scripts/package.sh builds both from builds of their own.

# The menu icon at the hicolor sizes, made from the main window's logo.
set(LUMORA_ICON_SIZES 48 64 128 256)
set(icon_dir ${PROJECT_BINARY_DIR}/icons)
set(icon_files)
foreach(size IN LISTS LUMORA_ICON_SIZES)
  list(APPEND icon_files ${icon_dir}/${size}/lumora.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${PROJECT_SOURCE_DIR}/packaging/make-icons.sh ${PROJECT_SOURCE_DIR}/resources/logo.jpg
          ${icon_dir}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/make-icons.sh ${PROJECT_SOURCE_DIR}/resources/logo.jpg
  COMMENT "Making the menu icons from the logo"
  VERBATIM)
add_custom_target(lumora_icons ALL DEPENDS ${icon_files})

# The system layout.
install(FILES packaging/lumora.desktop packaging/lumora-single.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT system)
foreach(size IN LISTS LUMORA_ICON_SIZES)
  install(FILES ${icon_dir}/${size}/lumora.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT system)
endforeach()
# The site settings, all commented out: the place a packager or administrator names the site.
install(FILES packaging/site.ini DESTINATION /etc/lumora COMPONENT system)
# Debian names the documentation folder after the package.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora COMPONENT system)
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora COMPONENT system
  FILES_MATCHING PATTERN "*.png")

# The portable folder.
install(PROGRAMS packaging/lumora.sh DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES README.md DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(DIRECTORY docs DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.png")

# The version this build carries ("1190" is 1.1.9.0).
file(STRINGS ${PROJECT_SOURCE_DIR}/core/update_documents.h own_version_line
  REGEX "kOwnVersion = \"[0-9]+\"")
string(REGEX REPLACE ".*\"([0-9]+)\".*" "\\1" own_version "${own_version_line}")
string(REGEX REPLACE "([0-9])" "\\1." own_version "${own_version}")
string(REGEX REPLACE "\\.$" "" own_version "${own_version}")

set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VERSION ${own_version})
set(CPACK_PACKAGE_VENDOR "Lumora")
set(CPACK_PACKAGE_CONTACT "Lumora maintainers <lumora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvests Chinese novels into a local library")
set(CPACK_PACKAGE_DESCRIPTION "Lumora fetches the listing pages of one category of an e-book \
site and downloads every novel's archive and cover into a local library, with its synopsis and \
author. A library browser, a single-book edition and a terminal harvest (lumora-harvest) come \
with it.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Chinese font every text is a box; the shared libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
# A file under /etc is the administrator's: an upgrade keeps their changes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
# Our programs' names are not ASCII: the generator must see them unescaped.
set(CPACK_LUMORA_FILE_RAW ${PROJECT_SOURCE_DIR}/packaging/file-raw.sh)
# Each generator takes its own layout.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackLayouts.cmake)
include(CPack)
