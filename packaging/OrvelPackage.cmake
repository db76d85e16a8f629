# The Windows Installer package of the program, made by wixl (msitools) from OrvelAssistance.wxs, and the
# Authenticode signatures of the program and the package (osslsigncode), when a certificate is configured.

find_program(ORVEL_WIXL wixl REQUIRED)
find_program(ORVEL_OSSLSIGNCODE osslsigncode)

# Code signing (README, "Deployment values"): a PKCS#12 file, or a PEM certificate chain and its key. A key
# password comes from ORVEL_SIGN_PASSWORD_FILE, else from the environment variable ORVEL_SIGN_PASSWORD at build
# time; it never appears on a command line or in the cache.
set(ORVEL_SIGN_PKCS12 "" CACHE FILEPATH "Code-signing certificate and key as a PKCS#12 file (.p12, .pfx)")
set(ORVEL_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate chain (PEM), with ORVEL_SIGN_KEY")
set(ORVEL_SIGN_KEY "" CACHE FILEPATH "The code-signing certificate's private key (PEM)")
set(ORVEL_SIGN_PASSWORD_FILE "" CACHE FILEPATH "A file holding the signing key's password (optional)")
set(ORVEL_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures (optional)")
if((ORVEL_SIGN_CERT OR ORVEL_SIGN_KEY) AND NOT (ORVEL_SIGN_CERT AND ORVEL_SIGN_KEY))
  message(FATAL_ERROR "ORVEL_SIGN_CERT and ORVEL_SIGN_KEY go together")
endif()
if((ORVEL_SIGN_PKCS12 OR ORVEL_SIGN_CERT) AND NOT ORVEL_OSSLSIGNCODE)
  message(FATAL_ERROR "A code-signing certificate is configured, but osslsigncode is not installed")
endif()

# orvel_four_part_version(<out> <version>): the four-part form of a version (missing parts are 0), checked against
# the limits of a Windows Installer product version (major and minor up to 255, the third part up to 65535).
# Windows Installer compares only the first three parts when it decides on an upgrade.
function(orvel_four_part_version out version)
  string(REPLACE "." ";" parts "${version}")
  list(APPEND parts 0 0 0 0)
  list(SUBLIST parts 0 4 parts)
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  if(major GREATER 255 OR minor GREATER 255 OR patch GREATER 65535)
    message(FATAL_ERROR "Version ${version}: a Windows Installer package takes at most 255.255.65535.x")
  endif()
  list(JOIN parts "." joined)
  set(${out} ${joined} PARENT_SCOPE)
endfunction()

# orvel_msi_package(<target> PROGRAM <exe> VERSION <a.b.c.d> OUTPUT <msi> [DEPENDS <targets>...])
# Packages the program file PROGRAM (a path or a generator expression) as OUTPUT, a custom target in `all`: a
# 32-bit package in the i686 build, a 64-bit one in the x86_64 build. With a configured certificate the program is
# signed before it goes into the package, and the package after it is made.
function(orvel_msi_package target)
  cmake_parse_arguments(ARG "" "PROGRAM;VERSION;OUTPUT" "DEPENDS" ${ARGN})
  get_filename_component(output ${ARG_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(packaging ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}-stage)
  file(MAKE_DIRECTORY ${stage})
  get_directory_property(images DIRECTORY ${PROJECT_SOURCE_DIR}/app DEFINITION ORVEL_IMAGES_DIR)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "64")
    set(arch x64)
  else()
    set(arch x86)
  endif()

  set(sign)
  if(ORVEL_SIGN_PKCS12)
    set(sign ${packaging}/sign.sh --pkcs12 ${ORVEL_SIGN_PKCS12})
  elseif(ORVEL_SIGN_CERT)
    set(sign ${packaging}/sign.sh --cert ${ORVEL_SIGN_CERT} --key ${ORVEL_SIGN_KEY})
  endif()
  if(sign)
    if(ORVEL_SIGN_PASSWORD_FILE)
      list(APPEND sign --password-file ${ORVEL_SIGN_PASSWORD_FILE})
    endif()
    if(ORVEL_SIGN_TIMESTAMP_URL)
      list(APPEND sign --timestamp ${ORVEL_SIGN_TIMESTAMP_URL})
    endif()
    list(APPEND sign --name "Orvel Assistance" --url ${ORVEL_WEB_SITE})
  endif()

  set(commands
    COMMAND ${CMAKE_COMMAND} -E copy ${ARG_PROGRAM} ${stage}/OrvelAssistance.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${images}/OrvelAssistance.ico ${stage}/OrvelAssistance.ico)
  if(sign)
    list(APPEND commands COMMAND ${sign} ${stage}/OrvelAssistance.exe)
  endif()
  # wixl finds the package's files by names relative to its working folder.
  list(APPEND commands
    COMMAND ${ORVEL_WIXL} -a ${arch} -D Arch=${arch} -D Version=${ARG_VERSION}
            -D ProgramFile=OrvelAssistance.exe -D IconFile=OrvelAssistance.ico
            -D WebSite=${ORVEL_WEB_SITE} -D SupportPhone=${ORVEL_SUPPORT_PHONE}
            -o ${output} ${packaging}/OrvelAssistance.wxs)
  if(sign)
    list(APPEND commands COMMAND ${sign} ${output})
  endif()
  add_custom_command(OUTPUT ${output}
    ${commands}
    WORKING_DIRECTORY ${stage}
    DEPENDS ${ARG_PROGRAM} ${ARG_DEPENDS} orvel_images ${images}/OrvelAssistance.ico
            ${packaging}/OrvelAssistance.wxs ${packaging}/sign.sh
            ${ORVEL_SIGN_PKCS12} ${ORVEL_SIGN_CERT} ${ORVEL_SIGN_KEY}
    COMMENT "Packaging ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
