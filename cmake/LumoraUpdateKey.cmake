# The public key that update signatures are checked against: the base64 line of a minisign
# ".pub" file. "demo" stands for the demo site's own key pair, made once in this build folder
# (demo-key/; the secret key never leaves it); an empty value builds programs that never update
# themselves.

if(LUMORA_UPDATE_HOST STREQUAL LUMORA_DEFAULT_HOST)
  set(lumora_default_update_key demo)
else()
  set(lumora_default_update_key "")
endif()
set(LUMORA_UPDATE_PUBLIC_KEY "${lumora_default_update_key}" CACHE STRING
  "minisign public key line that updates must be signed with; demo: the demo site's key; empty: no self-update")

set(LUMORA_DEMO_KEY_DIR "${PROJECT_BINARY_DIR}/demo-key")
set(LUMORA_DEMO_SECRET_KEY "${LUMORA_DEMO_KEY_DIR}/lumora-demo.key")
set(LUMORA_DEMO_PUBLIC_KEY_FILE "${LUMORA_DEMO_KEY_DIR}/lumora-demo.pub")

# Makes the demo key pair unless this build folder has it; no password, as the demo site signs
# without a person. Sets LUMORA_DEMO_PUBLIC_KEY to its key line, empty when it cannot be made.
function(lumora_demo_key_pair)
  set(LUMORA_DEMO_PUBLIC_KEY "" PARENT_SCOPE)
  if(NOT EXISTS "${LUMORA_DEMO_SECRET_KEY}" OR NOT EXISTS "${LUMORA_DEMO_PUBLIC_KEY_FILE}")
    find_program(LUMORA_MINISIGN minisign)
    if(NOT LUMORA_MINISIGN)
      message(WARNING "minisign not found (scripts/install-deps.sh installs it): no demo update key")
      return()
    endif()
    file(MAKE_DIRECTORY "${LUMORA_DEMO_KEY_DIR}")
    file(REMOVE "${LUMORA_DEMO_SECRET_KEY}" "${LUMORA_DEMO_PUBLIC_KEY_FILE}")
    execute_process(
      COMMAND "${LUMORA_MINISIGN}" -G -W -p "${LUMORA_DEMO_PUBLIC_KEY_FILE}"
              -s "${LUMORA_DEMO_SECRET_KEY}" -c "Lumora demo site update key"
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(WARNING "minisign could not make the demo update key: ${error}")
      return()
    endif()
  endif()
  file(STRINGS "${LUMORA_DEMO_PUBLIC_KEY_FILE}" lines)
  list(GET lines -1 key)
  set(LUMORA_DEMO_PUBLIC_KEY "${key}" PARENT_SCOPE)
endfunction()

# The demo site signs with the demo key whatever the programs trust.
lumora_demo_key_pair()
if(LUMORA_UPDATE_PUBLIC_KEY STREQUAL "demo")
  set(LUMORA_UPDATE_KEY_LINE "${LUMORA_DEMO_PUBLIC_KEY}")
else()
  string(STRIP "${LUMORA_UPDATE_PUBLIC_KEY}" LUMORA_UPDATE_KEY_LINE)
endif()
if(NOT LUMORA_SELF_UPDATE)
  set(LUMORA_UPDATE_KEY_LINE "")
elseif(LUMORA_UPDATE_PUBLIC_KEY STREQUAL "demo" AND NOT LUMORA_UPDATE_HOST STREQUAL LUMORA_DEFAULT_HOST)
  message(WARNING "LUMORA_UPDATE_PUBLIC_KEY is demo: only the demo site's programs will install")
endif()
# The updater is shipped only by a build that can check what it installs.
if(LUMORA_UPDATE_KEY_LINE STREQUAL "")
  set(LUMORA_SHIPS_UPDATER OFF)
else()
  set(LUMORA_SHIPS_UPDATER ON)
endif()
if(LUMORA_UPDATE_KEY_LINE STREQUAL "")
  message(STATUS "Lumora: no update public key: the programs never update themselves")
elseif(NOT LUMORA_UPDATE_KEY_LINE MATCHES "^RW[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "LUMORA_UPDATE_PUBLIC_KEY is no minisign public key line: "
    "give the second line of the .pub file (it starts with RW), demo, or nothing")
else()
  string(LENGTH "${LUMORA_UPDATE_KEY_LINE}" key_length)
  if(NOT key_length EQUAL 56)
    message(FATAL_ERROR "LUMORA_UPDATE_PUBLIC_KEY is no minisign public key line (56 characters)")
  endif()
  message(STATUS "Lumora: updates must be signed with ${LUMORA_UPDATE_KEY_LINE}")
endif()
