# What the programs need beside themselves once installed, and the two packages CPack makes:
#   cpack -G DEB  the system layout for Debian 12: programs in /usr/lib/lumora under the names
#                 they find each other by, ASCII commands in /usr/bin leading to them, manual
#                 pages, menu entries, icons, copyright, changelog and the README; dependencies
#                 from dpkg-shlibdeps plus the Chinese font
#   cpack -G TGZ  the portable folder: the programs side by side with a start script and the
#                 README, to unpack into any folder one may write (the library grows there)
# scripts/package.sh builds both from builds of their own.

# Directories made by the installation are readable by all, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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

# The package's own revision: the Debian changelog and the package's version carry it.
set(LUMORA_DEB_REVISION 1)
set(LUMORA_DEB_VERSION ${LUMORA_VERSION}-${LUMORA_DEB_REVISION})
set(LUMORA_MAINTAINER "Lumora maintainers <maintainers@users.noreply.c-seed-08b79515.example>"
  CACHE STRING "the package's maintainer, name <address>")

# The system layout: the commands in bin/ are relative links to the programs.
set(command_dir ${PROJECT_BINARY_DIR}/commands)
file(MAKE_DIRECTORY ${command_dir})
set(LUMORA_COMMANDS lumora=Lumora lumora-single=Lumora-单本版 lumora-harvest=lumora-harvest)
set(command_links)
foreach(pair IN LISTS LUMORA_COMMANDS)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 command)
  list(GET pair 1 program)
  file(CREATE_LINK ../${LUMORA_PROGRAM_DIR}/${program} ${command_dir}/${command} SYMBOLIC)
  list(APPEND command_links ${command_dir}/${command})
endforeach()
install(FILES ${command_links} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT system)

# Manual pages: the terminal harvest's from its --help, the windowed programs' written by hand.
set(man_dir ${PROJECT_BINARY_DIR}/man)
foreach(page lumora lumora-single)
  configure_file(packaging/man/${page}.1 ${man_dir}/${page}.1 @ONLY)
endforeach()
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
set(man_pages)
if(HELP2MAN)
  # Under a UTF-8 locale, whatever the build's: help2man writes every character it cannot encode
  # in the locale's charset as "?". The coding line tells man the page's encoding.
  add_custom_command(
    OUTPUT ${man_dir}/lumora-harvest.1
    COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --version-string=${LUMORA_VERSION}
            --include=${PROJECT_SOURCE_DIR}/packaging/man/lumora-harvest.h2m
            --output=${man_dir}/lumora-harvest.1.tmp $<TARGET_FILE:lumora-harvest>
    COMMAND sed -i -f ${PROJECT_SOURCE_DIR}/packaging/man/lumora-harvest.sed
            ${man_dir}/lumora-harvest.1.tmp
    COMMAND sed -i "1i '\\\\\" -*- coding: UTF-8 -*-" ${man_dir}/lumora-harvest.1.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${man_dir}/lumora-harvest.1.tmp ${man_dir}/lumora-harvest.1
    DEPENDS lumora-harvest ${PROJECT_SOURCE_DIR}/packaging/man/lumora-harvest.h2m
            ${PROJECT_SOURCE_DIR}/packaging/man/lumora-harvest.sed
    COMMENT "Making the manual page of lumora-harvest from its --help"
    VERBATIM)
  list(APPEND man_pages lumora-harvest)
endif()
list(APPEND man_pages lumora lumora-single)
set(man_files)
foreach(page IN LISTS man_pages)
  # gzip -n: no name and time stamp, so that the package is reproducible.
  add_custom_command(
    OUTPUT ${man_dir}/${page}.1.gz
    COMMAND ${GZIP} -9nkf ${man_dir}/${page}.1
    DEPENDS ${man_dir}/${page}.1
    VERBATIM)
  list(APPEND man_files ${man_dir}/${page}.1.gz)
endforeach()

# What software centres list: the AppStream metainfo, its screenshots (docs/*.png) published
# under the project's web address.
set(LUMORA_HOMEPAGE "https://lumora.example" CACHE STRING
  "the project's https web address; the metainfo's screenshots are its docs/*.png")
set(LUMORA_APPSTREAM_ID org.lumora.lumora)
set(metainfo ${PROJECT_BINARY_DIR}/metainfo/${LUMORA_APPSTREAM_ID}.metainfo.xml)
configure_file(packaging/lumora.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT system)

# The copyright in Debian's machine-readable format and the package's changelog.
set(deb_doc_dir ${PROJECT_BINARY_DIR}/debian-doc)
configure_file(packaging/debian/copyright.in ${deb_doc_dir}/copyright @ONLY)
configure_file(packaging/debian/changelog.in ${deb_doc_dir}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${deb_doc_dir}/changelog.Debian.gz
  COMMAND ${GZIP} -9nkf ${deb_doc_dir}/changelog.Debian
  DEPENDS ${deb_doc_dir}/changelog.Debian
  VERBATIM)
add_custom_target(lumora_package_files ALL
  DEPENDS ${man_files} ${deb_doc_dir}/changelog.Debian.gz)

install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT system)
install(FILES ${deb_doc_dir}/copyright ${deb_doc_dir}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora COMPONENT system)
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
# Pictures of the updater only where there is one.
if(LUMORA_SHIPS_UPDATER)
  set(updater_pictures)
else()
  set(updater_pictures PATTERN "update*.png" EXCLUDE)
endif()
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumora COMPONENT system
  FILES_MATCHING PATTERN "*.png" ${updater_pictures})

# The portable folder: a start script per program, each checking the program's libraries first
# and naming the Debian packages of every library the program needs (beside libc6, libstdc++6
# and libgcc-s1, which every Debian system has); the windowed programs also need a Chinese font.
set(start_dir ${PROJECT_BINARY_DIR}/start-scripts)
set(LUMORA_IO_PACKAGES "libcurl4 libarchive13")
# libsodium checks the updates' signatures.
set(LUMORA_WINDOW_PACKAGES
  "libqt6widgets6 libqt6gui6 libqt6core6 qt6-image-formats-plugins libsodium23")
set(LUMORA_FONT_PACKAGES "fonts-wqy-microhei fonts-arphic-uming")
set(window_packages "${LUMORA_WINDOW_PACKAGES} ${LUMORA_IO_PACKAGES} ${LUMORA_FONT_PACKAGES}")
foreach(pair lumora.sh=Lumora lumora-single.sh=Lumora-单本版 lumora-harvest.sh=lumora-harvest)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 LUMORA_START_SCRIPT)
  list(GET pair 1 LUMORA_START_PROGRAM)
  if(LUMORA_START_PROGRAM STREQUAL "lumora-harvest")
    set(LUMORA_START_PACKAGES "${LUMORA_IO_PACKAGES}")
  else()
    set(LUMORA_START_PACKAGES "${window_packages}")
  endif()
  configure_file(packaging/start.sh.in ${start_dir}/${LUMORA_START_SCRIPT} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
  install(PROGRAMS ${start_dir}/${LUMORA_START_SCRIPT} DESTINATION . COMPONENT portable
    EXCLUDE_FROM_ALL)
endforeach()
install(FILES README.md LICENSE DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(DIRECTORY docs DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.png")

set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VERSION ${LUMORA_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumora")
set(CPACK_PACKAGE_CONTACT "${LUMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMORA_DEB_REVISION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "harvests Chinese novels into a local library")
set(CPACK_PACKAGE_DESCRIPTION "Lumora fetches the listing pages of one category of an e-book
site and downloads every novel's archive and cover into a local library, with
its synopsis and author. A library browser, a single-book edition
(lumora-single) and a terminal harvest (lumora-harvest) come with it.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Chinese font every text is a box; the shared libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, fonts-arphic-uming")
# Opening a harvested archive and the chat links goes through xdg-open; Qt's translations make
# the standard dialogs Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A file under /etc is the administrator's: an upgrade keeps their changes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
# Our programs' names are not ASCII: the generator must see them unescaped.
set(CPACK_LUMORA_FILE_RAW ${PROJECT_SOURCE_DIR}/packaging/file-raw.sh)
# Each generator takes its own layout.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackLayouts.cmake)
include(CPack)
