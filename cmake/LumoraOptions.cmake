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

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in
  ${PROJECT_BINARY_DIR}/generated/lumora_build_config.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)

# Installs a program twice over: into the system layout (bin/, what `cmake --install` and the
# .deb use) and into the portable folder (its top level beside the others, only when the portable
# bundle is made).
function(lumora_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT system)
  install(TARGETS ${target} RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
endfunction()
