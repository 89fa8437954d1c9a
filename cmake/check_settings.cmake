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

# The key id of a minisign public-key setting (base64 of the key file), as
# minisign prints it: the 8 id bytes as a little-endian 64-bit number in
# upper-case hex. Empty when the setting is not a key file.
function(plyx_update_key_id pubkey out)
  set(${out} "" PARENT_SCOPE)
  plyx_base64_decode("${pubkey}" file decoded)
  if(NOT decoded OR NOT file MATCHES "\n(RW[A-Za-z0-9+/]+)\n?$")
    return()
  endif()
  # The key line's first 12 characters are the 9 bytes "Ed" and the key id's first 7;
  # 16 characters hold "Ed", the whole id and 4 bytes of the key.
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 16 head)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(hexDigits "0123456789ABCDEF")
  set(bits 0)
  set(count 0)
  set(bytes "")
  foreach(i RANGE 0 15)
    string(SUBSTRING "${head}" ${i} 1 char)
    string(FIND "${alphabet}" "${char}" value)
    math(EXPR bits "(${bits} << 6) | ${value}")
    math(EXPR count "${count} + 6")
    if(count GREATER_EQUAL 8)
      math(EXPR count "${count} - 8")
      math(EXPR byte "(${bits} >> ${count}) & 255")
      math(EXPR bits "${bits} & ((1 << ${count}) - 1)")
      math(EXPR high "${byte} >> 4")
      math(EXPR low "${byte} & 15")
      string(SUBSTRING "${hexDigits}" ${high} 1 h)
      string(SUBSTRING "${hexDigits}" ${low} 1 l)
      list(APPEND bytes "${h}${l}")
    endif()
  endforeach()
  # bytes 0-1 are "Ed", 2-9 the id, printed from its last byte to its first.
  set(id "")
  foreach(i RANGE 9 2 -1)
    list(GET bytes ${i} byte)
    string(APPEND id "${byte}")
  endforeach()
  set(${out} "${id}" PARENT_SCOPE)
endfunction()

# The build facts that tie a build to its update key: PLYX_UPDATE_KEY_ID and
# PLYX_PLACEHOLDER_KEY_USED (yes/no), set in the caller's scope for `pubkey`.
function(plyx_update_key_facts pubkey)
  plyx_update_key_id("${pubkey}" id)
  set(PLYX_UPDATE_KEY_ID "${id}" PARENT_SCOPE)
  if("${pubkey}" STREQUAL "${PLYX_PLACEHOLDER_PUBKEY}")
    set(PLYX_PLACEHOLDER_KEY_USED yes PARENT_SCOPE)
  else()
    set(PLYX_PLACEHOLDER_KEY_USED no PARENT_SCOPE)
  endif()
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
                    "Make your own key pair with `plyx-release keygen` and set -DPLYX_UPDATE_PUBKEY=<its base64 text>; "
                    "`plyx-release bundle` refuses such a build.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  plyx_check_settings()
endif()
