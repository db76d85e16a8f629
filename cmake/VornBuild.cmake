# Build settings shared by every target, and the helpers that declare modules and tests.

set(VORN_SANITIZE "" CACHE STRING "Sanitizers for the native build (address;undefined or thread)")

if(WIN32)
  set(VORN_WINDOWS ON)
else()
  set(VORN_WINDOWS OFF)
endif()

add_library(vorn_options INTERFACE)
target_compile_options(vorn_options INTERFACE -Wall -Wextra)
if(VORN_WINDOWS)
  target_compile_definitions(vorn_options INTERFACE UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX
                                                    WIN32_LEAN_AND_MEAN)
  # Frame pointers keep the stack walk of the 32-bit build complete; the executables keep their symbol table
  # (never stripped) so that stack traces can name the program's own functions.
  target_compile_options(vorn_options INTERFACE -fno-omit-frame-pointer)
  target_link_options(vorn_options INTERFACE -static -static-libgcc -static-libstdc++)
else()
  target_compile_options(vorn_options INTERFACE -fno-omit-frame-pointer)
  # Executables export their symbols so that stack traces can name the program's own functions.
  set(CMAKE_ENABLE_EXPORTS ON)
  if(VORN_SANITIZE)
    list(JOIN VORN_SANITIZE "," _vorn_sanitizers)
    target_compile_options(vorn_options INTERFACE -fsanitize=${_vorn_sanitizers} -fno-sanitize-recover=all)
    target_link_options(vorn_options INTERFACE -fsanitize=${_vorn_sanitizers})
  endif()
endif()

# All test executables labelled "threads": the ThreadSanitizer build builds only these.
add_custom_target(vorn_threads_tests)

# vorn_module(NAME SOURCES ... [DEPENDS ...]): one module, one static library. Sources named *_win.cpp are built
# only for Windows, *_posix.cpp only elsewhere.
function(vorn_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;SYSLIBS" ${ARGN})
  set(sources)
  foreach(src IN LISTS ARG_SOURCES)
    if(src MATCHES "_win\\.cpp$" AND NOT VORN_WINDOWS)
      continue()
    endif()
    if(src MATCHES "_posix\\.cpp$" AND VORN_WINDOWS)
      continue()
    endif()
    list(APPEND sources ${src})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC vorn_options ${ARG_DEPENDS} ${ARG_SYSLIBS})
endfunction()

# vorn_test(NAME SOURCES ... DEPENDS ... [LABELS threads]): one GoogleTest executable, one CTest entry (every process start under
# Wine costs, so cases are not split into separate entries). Tests labelled "threads" also run under ThreadSanitizer.
function(vorn_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorn_options ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  # Listed for the test run's summary, which expects a GoogleTest report from each of these entries.
  set_property(GLOBAL APPEND PROPERTY VORN_GTEST_EXECUTABLES ${name})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    if("threads" IN_LIST ARG_LABELS)
      add_dependencies(vorn_threads_tests ${name})
    endif()
  endif()
  set(environment ${ARG_ENVIRONMENT})
  if("address" IN_LIST VORN_SANITIZE)
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  if(VORN_WINDOWS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_session)
  endif()
endfunction()

# Header-only libraries from Debian's packages (nlohmann/json, fmt) for both builds. The cross build must not see
# /usr/include as a whole, so it gets a build-local include folder that links to just these libraries.
add_library(vorn_header_libs INTERFACE)
target_compile_definitions(vorn_header_libs INTERFACE FMT_HEADER_ONLY)
if(VORN_WINDOWS)
  set(_vorn_local_include ${CMAKE_BINARY_DIR}/include-local)
  file(MAKE_DIRECTORY ${_vorn_local_include})
  foreach(_lib IN ITEMS nlohmann fmt)
    if(EXISTS /usr/include/${_lib} AND NOT EXISTS ${_vorn_local_include}/${_lib})
      file(CREATE_LINK /usr/include/${_lib} ${_vorn_local_include}/${_lib} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(vorn_header_libs SYSTEM INTERFACE ${_vorn_local_include})
endif()
