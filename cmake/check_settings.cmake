# Checks of the maker's settings, shared by the configure step and by the
# tests (`cmake -DPLYX_APP_URL=... -P cmake/check_settings.cmake`).

# The public key every release is signed with until the maker sets their own:
# builds with it can never verify a real release.
set(PLYX_PLACEHOLDER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUIxQTZFODNEOEUyMDk1MQpSV1JSQ2VMWWcyNGFHOVY5NjdCZzEyTFV4K0I5ay9tZHNXVENCa2NzY2hjVEtXOENaK0tER280TAo=")

# Decodes standard base64 into `out`; sets `out` to "" and `ok` to FALSE when
# `text` is not canonical padded base64.
function(plyx_base64_decode text out ok)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${text}" length)
  math(EXPR rest "${length} % 4")
  if(length EQUAL 0 OR NOT rest EQUAL 0 OR NOT "${text}" MATCHES "^[A-Za-z0-9+/]+(==?)?$")
    set(${out} "" PARENT_SCOPE)
    set(${ok} FALSE PARENT_SCOPE)
    return()
  endif()
  set(bits 0)
  set(count 0)
  set(result "")
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last})
    string(SUBSTRING "${text}" ${i} 1 char)
    if(char STREQUAL "=")
      break()
    endif()
    string(FIND "${alphabet}" "${char}" value)
    math(EXPR bits "(${bits} << 6) | ${value}")
    math(EXPR count "${count} + 6")
    if(count GREATER_EQUAL 8)
      math(EXPR count "${count} - 8")
      math(EXPR byte "(${bits} >> ${count}) & 255")
      math(EXPR bits "${bits} & ((1 << ${count}) - 1)")
      if(byte EQUAL 0)
        # A NUL cannot live in a CMake string; no key file holds one.
        set(${out} "" PARENT_SCOPE)
        set(${ok} FALSE PARENT_SCOPE)
        return()
      endif()
      string(ASCII ${byte} c)
      string(APPEND result "${c}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
  set(${ok} TRUE PARENT_SCOPE)
endfunction()

# Fails the configure step with a message naming the setting at fault.
function(plyx_check_settings)
  if(NOT "${PLYX_APP_URL}" MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?/$"
     AND NOT "${PLYX_APP_URL}" MATCHES "^https://\\[[0-9A-Fa-f:.]+\\](:[0-9]+)?/$")
    message(FATAL_ERROR "PLYX_APP_URL must be an https origin with the path / (like https://app.example.com/), got \"${PLYX_APP_URL}\"")
  endif()
  if(NOT "${PLYX_UPDATE_ENDPOINT}" MATCHES "^https://[^/?#]+/")
    message(FATAL_ERROR "PLYX_UPDATE_ENDPOINT must be an https URL, got \"${PLYX_UPDATE_ENDPOINT}\"")
  endif()
  if(NOT "${PLYX_VERSION}" MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")
    message(FATAL_ERROR "PLYX_VERSION must be a semantic version (major.minor.patch), got \"${PLYX_VERSION}\"")
  endif()

  # The key: base64 of a minisign public-key file, an untrusted comment line
  # and the key line (base64 of "Ed", an 8-byte key id and a 32-byte key).
  plyx_base64_decode("${PLYX_UPDATE_PUBKEY}" file decoded)
  set(keyProblem "")
  if(NOT decoded)
    set(keyProblem "it is not base64 text")
  elseif(NOT file MATCHES "^untrusted comment: [^\n]*\n(RW[QRST][A-Za-z0-9+/]+)\n?$")
    set(keyProblem "the decoded text is not a minisign public-key file (a comment line and a key line)")
  else()
    string(LENGTH "${CMAKE_MATCH_1}" keyLength)
    if(NOT keyLength EQUAL 56)
      set(keyProblem "its key line is not a minisign Ed25519 public key")
    endif()
  endif()
  if(keyProblem)
    message(FATAL_ERROR "PLYX_UPDATE_PUBKEY must be the base64 text of a minisign public-key file (plyx-release keygen prints it): ${keyProblem}")
  endif()
  if("${PLYX_UPDATE_PUBKEY}" STREQUAL "${PLYX_PLACEHOLDER_PUBKEY}")
    message(WARNING "PLYX_UPDATE_PUBKEY is the placeholder key: this build can never install a release. "
                    "Make your own key pair with `plyx-release keygen` and set -DPLYX_UPDATE_PUBKEY=<its base64 text>.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  plyx_check_settings()
endif()
