# Build settings that the programs read as constants, from one generated header.

include(GNUInstallDirs)

# Package builds turn this off: the batch edition then starts straight at the mode chooser and
# the updater is neither built by default nor installed.
option(LUMORA_SELF_UPDATE "update check at start and the updater Lumora-更新" ON)

if(LUMORA_SELF_UPDATE)
  set(LUMORA_SELF_UPDATE_VALUE true)
else()
  set(LUMORA_SELF_UPDATE_VALUE false)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LumoraUpdateKey.cmake)

# The installed programs lie together in a folder of their own under these names, which they use
# to find one another; bin/ holds ASCII commands that lead to them (cmake/LumoraPackaging.cmake).
set(LUMORA_PROGRAM_DIR lib/lumora)
# Where an installation puts the programs. The Windows edition has no installed layout: it is
# unpacked from its zip, wherever that is.
if(WIN32)
  set(LUMORA_INSTALL_DIRECTORY "")
else()
  set(LUMORA_INSTALL_DIRECTORY "${CMAKE_INSTALL_PREFIX}/${LUMORA_PROGRAM_DIR}")
endif()

# The version this build carries, from the update documents' own version ("1190" is 1.1.9.0).
file(STRINGS ${PROJECT_SOURCE_DIR}/core/update_documents.h own_version_line
  REGEX "kOwnVersion = \"[0-9]+\"")
string(REGEX REPLACE ".*\"([0-9]+)\".*" "\\1" own_version "${own_version_line}")
string(REGEX REPLACE "([0-9])" "\\1." own_version "${own_version}")
string(REGEX REPLACE "\\.$" "" own_version "${own_version}")
set(LUMORA_VERSION ${own_version})

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
  ${PROJECT_BINARY_DIR}/generated/lumora_build_config.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)

# Installs a program twice over: into the system layout (lib/lumora/, what `cmake --install` and
# the .deb use) and into the portable folder (its top level beside the others, only when the
# portable bundle is made).
function(lumora_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${LUMORA_PROGRAM_DIR} COMPONENT system)
  install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
endfunction()
