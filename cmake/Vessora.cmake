# Shared build rules: every library, program and test of the project goes
# through these so warnings and sanitizers are the same everywhere.

add_library(vessora_build_flags INTERFACE)
target_compile_options(vessora_build_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# GCC 12's optimised builds warn inside the standard library's own string and
# variant code (copies of "2^63 bytes", a shared pointer in a variant's unused
# alternative); the Clang builds, which fail on warnings, keep both checks.
target_compile_options(vessora_build_flags INTERFACE
                       $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-restrict>)
# Every source is compiled with -pthread, as the libraries found through
# pkg-config ask of theirs, so that one precompiled header fits them all.
target_compile_options(vessora_build_flags INTERFACE -pthread)
# Clang (the sanitizer and fuzz presets) also checks which mutex guards which member.
target_compile_options(vessora_build_flags INTERFACE $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
if(VESSORA_WERROR)
  target_compile_options(vessora_build_flags INTERFACE -Werror)
endif()
if(VESSORA_SANITIZE)
  list(JOIN VESSORA_SANITIZE "," _sanitizers)
  target_compile_options(vessora_build_flags INTERFACE -fsanitize=${_sanitizers} -fno-omit-frame-pointer)
  target_link_options(vessora_build_flags INTERFACE -fsanitize=${_sanitizers})
  if("undefined" IN_LIST VESSORA_SANITIZE)
    target_compile_options(vessora_build_flags INTERFACE -fno-sanitize-recover=undefined)
  endif()
  # A position-independent AddressSanitizer program carries some 700 000
  # relocations (every global's descriptor points at the global), which the
  # loader applies page by page at each start, a third of the start-up of a
  # test process; linked at a fixed address it has none. These builds are
  # for tests only and never shipped (the release build stays
  # position-independent), so no shipped program loses address randomisation.
  if("address" IN_LIST VESSORA_SANITIZE)
    target_link_options(vessora_build_flags INTERFACE -no-pie)
  endif()
endif()

# lld links the large debug executables of the sanitizer builds with about
# two thirds of the processor time the default linker takes. The release
# build keeps GNU ld, which packs the relative relocations (DT_RELR; this lld
# packs them without the mark the C library's loader asks for): the
# application's 400 kB of relocations become 50 kB, read at every start and
# resident for the whole run.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" VESSORA_PACKED_RELOCATIONS)
  if(VESSORA_PACKED_RELOCATIONS)
    target_link_options(vessora_build_flags INTERFACE LINKER:-z,pack-relative-relocs)
  endif()
elseif(VESSORA_LLD)
  target_link_options(vessora_build_flags INTERFACE -fuse-ld=lld)
endif()

add_custom_target(vessora_tsan_tests)

# Most of the compile time of a source goes into the headers it shares with
# its neighbours (the standard library, nlohmann json, our own base): a unity
# build compiles the sources of a target in batches, so each batch reads them
# once. Sources of one target must then not define the same internal names
# (static functions, names in unnamed namespaces, using-directives that make
# two names meet); a target whose sources do passes NO_UNITY, a single source
# can be left out with the SKIP_UNITY_BUILD_INCLUSION source property.
function(_vessora_unity name no_unity)
  if(VESSORA_UNITY AND NOT no_unity)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VESSORA_UNITY_BATCH})
    # Inside a batch every source counts as an included header, so GCC would
    # warn about each class whose members use types of an unnamed namespace.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# _vessora_precompiled_code(NAME): the code of NAME's precompiled header as
# the library NAME_code. The header, where CMake writes it, is compiled to an
# object with the flags every compile has (the sanitizers, the debug level);
# what the header itself was built with is stored in it.
function(_vessora_precompiled_code name)
  target_compile_options(${name} PRIVATE -fpch-codegen -fpch-debuginfo)
  set(header ${CMAKE_BINARY_DIR}/CMakeFiles/${name}.dir/cmake_pch.hxx.pch)
  set(object ${CMAKE_BINARY_DIR}/CMakeFiles/${name}_code.dir/header_code.o)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}")
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_CXX_COMPILER} ${flags} "$<TARGET_PROPERTY:vessora_build_flags,INTERFACE_COMPILE_OPTIONS>"
            -std=c++${CMAKE_CXX_STANDARD} -c ${header} -o ${object}
    DEPENDS ${name} ${header}
    COMMENT "Compiling the code of the precompiled header ${name}"
    COMMAND_EXPAND_LISTS VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
  add_library(${name}_code STATIC ${object})
  set_target_properties(${name}_code PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

# Three quarters of a sanitizer build's compile time is the front end, and
# most of that is the standard library, nlohmann json and GoogleTest parsed
# and their templates instantiated again in every batch. With clang they are
# compiled once into a precompiled header (templates instantiated in it) that
# every library and program shares, and a second one with GoogleTest for the
# tests: a third less processor time per compile. A shared header
# must be compiled with the very flags of its users, so a target with
# language options of its own (position-independent code, other sanitizers)
# does not use one. GCC writes headers of hundreds of megabytes and gains
# less; its builds go without.
if(VESSORA_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_vessora_precompiled
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
    <string_view> <thread> <unordered_map> <variant> <vector> <nlohmann/json.hpp>)
  find_package(nlohmann_json 3 REQUIRED)
  add_library(vessora_precompiled OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_link_libraries(vessora_precompiled PRIVATE vessora_build_flags nlohmann_json::nlohmann_json)
  target_precompile_headers(vessora_precompiled PRIVATE ${_vessora_precompiled})
  add_library(vessora_precompiled_tests OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
  target_link_libraries(vessora_precompiled_tests PRIVATE vessora_build_flags nlohmann_json::nlohmann_json GTest::gmock)
  target_precompile_headers(vessora_precompiled_tests PRIVATE ${_vessora_precompiled} <gtest/gtest.h> <gmock/gmock.h>)
  # The header's build time must not make every compile that uses it a
  # cache miss.
  target_compile_options(vessora_build_flags INTERFACE -Xclang -fno-pch-timestamp)
  # Unoptimised, every batch also generated, instrumented and assembled its
  # own copy of each inline function and template of those headers it called
  # (string, vector, json, GoogleTest's matchers): a sixth of its processor
  # time. Built with -fpch-codegen, a shared header keeps that code for
  # itself; it is compiled once into a library of its own that every program
  # links, and the batches only call it. The optimised ThreadSanitizer build
  # gained a tenth at most in a trial and keeps the plain headers.
  #
  # That object holds every inline function of the headers, called or not,
  # and some of those call what the installed libraries never built
  # (GoogleTest's printers of C++20 strings): a program keeps only the code it
  # reaches, and with the rest go their calls.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    _vessora_precompiled_code(vessora_precompiled)
    _vessora_precompiled_code(vessora_precompiled_tests)
    target_link_options(vessora_build_flags INTERFACE LINKER:--gc-sections)
  endif()
endif()

function(_vessora_precompiled name from)
  if(TARGET ${from})
    target_precompile_headers(${name} REUSE_FROM ${from})
  endif()
  if(TARGET ${from}_code)
    target_link_libraries(${name} PRIVATE ${from}_code)
  endif()
endfunction()

# vessora_optimized(SOURCES ...)
# Sources whose loops run per pixel or per layout variable: unoptimised,
# every std::min, iterator step and push_back there is an instrumented call.
# In the sanitizer build the open window's frames, the tray icon and the
# layout of each screen took more of the test stage's processor time than
# anything else, and the end-to-end tests' looks at the windows' pixels most
# of their own. They are optimised in that build too; the sanitizers still
# check them. Their flags then differ from the shared precompiled header's,
# so they go without it and outside the unity batches.
function(vessora_optimized)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS -O2 SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# vessora_speed_over_size(SOURCES ...)
# The release build is optimised for size: nearly all of the application's
# code runs once or rarely, yet the kernel maps a program's pages in runs of
# 64 kB or more (a whole cached folio) around each one touched, so nearly
# every page of it stays resident. Sources whose loops run per pixel, per
# frame, per catalogue record or per stored record keep -O2: at -Os the
# catalogue's decode took up to twice as long, and a large save through the
# store's contexts a tenth longer.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_FLAGS_RELEASE MATCHES "-Os")
  set(VESSORA_FOR_SIZE ON)
endif()
function(vessora_speed_over_size)
  if(VESSORA_FOR_SIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O2)
    set_property(SOURCE ${ARGN} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# vessora_rapidjson_lexer(TARGET SOURCE ...)
# The sources of TARGET that read JSON with RapidJSON's lexer (header-only).
# RapidJSON 1.1 adds to its stack's null pointer before the stack first
# grows: harmless on every compiler we use, but the sanitizer stops there.
function(vessora_rapidjson_lexer target)
  find_package(RapidJSON REQUIRED)
  target_include_directories(${target} SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIRS})
  if("undefined" IN_LIST VESSORA_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON
      COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
endfunction()

# vessora_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_UNITY])
# One static library per folder; the folder is its include root.
function(vessora_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC vessora_build_flags ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  _vessora_unity(${name} "${ARG_NO_UNITY}")
  _vessora_precompiled(${name} vessora_precompiled)
endfunction()

# vessora_program(NAME SOURCES ... [DEPS ...] [NO_UNITY])
function(vessora_program name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vessora_build_flags ${ARG_DEPS})
  _vessora_unity(${name} "${ARG_NO_UNITY}")
  _vessora_precompiled(${name} vessora_precompiled)
endfunction()

# A program whose start is waited on: a tool the hive runs several times,
# one run after another, on the way to every main screen, and the
# application before its first window. With the C++ runtime inside it the
# loader has a library fewer to map and thousands of symbols fewer to look
# up (the runtime's own and the program's references to it, each looked up
# through every library mapped). Sanitizer builds keep the shared runtime
# their interceptors expect.
function(vessora_quick_start_tool name)
  if(NOT VESSORA_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# vessora_test(NAME SOURCES ... [DEPS ...] [LABEL unit|integration] [TSAN]
#              [RUN_THROUGH wrapper] [TIMEOUT seconds] [COST seconds] [PROCESSORS n]
#              [NO_UNITY])
# TSAN marks a test that also runs in the ThreadSanitizer build; that build
# registers nothing else. RUN_THROUGH names a script that sets up a real peer
# (a session bus, a keyring) and then runs the test program it is given.
# COST is about how long one of its tests takes: a fresh build tree has no
# times of earlier runs, and ctest would start the tests in the order they
# are declared, the long end-to-end ones last, and end waiting on them alone;
# it starts those of the highest cost first.
# PROCESSORS is how many of ctest's slots one of its tests takes. CI runs
# twice as many tests at once as the machine has cores, since most
# integration tests spend their time waiting on their peers; a unit program
# (the default for the unit label is 2) keeps a core busy from start to end.
function(vessora_test name)
  cmake_parse_arguments(ARG "TSAN;NO_UNITY" "LABEL;RUN_THROUGH;TIMEOUT;COST;PROCESSORS" "SOURCES;DEPS" ${ARGN})
  if(VESSORA_TSAN_SUBSET AND NOT ARG_TSAN)
    return()
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  if(NOT ARG_PROCESSORS)
    if(ARG_LABEL STREQUAL "unit")
      set(ARG_PROCESSORS 2)
    else()
      set(ARG_PROCESSORS 1)
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vessora_build_flags ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  _vessora_unity(${name} "${ARG_NO_UNITY}")
  _vessora_precompiled(${name} vessora_precompiled_tests)
  # Test discovery and every test run go through the target's emulator:
  # in an AddressSanitizer build cmake/run-test, then the RUN_THROUGH script.
  set(run_through ${ARG_RUN_THROUGH})
  if("address" IN_LIST VESSORA_SANITIZE)
    list(PREPEND run_through ${PROJECT_SOURCE_DIR}/cmake/run-test)
  endif()
  if(run_through)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${run_through}")
  endif()
  if(ARG_TSAN)
    add_dependencies(vessora_tsan_tests ${name})
  endif()
  # One variable only: a list of two would be cut at its semicolon on its way
  # through the discovery script, and the second never set.
  # The leak check does not follow the dynamic thread-local blocks of
  # libraries itself: the C library allocates them through the sanitizer's
  # own malloc, so they are reached from the thread's static block like any
  # other heap block. Followed, a block whose address happened to look like
  # one of an older C library was read for a header it does not have, and
  # the check scanned from a near-null address and crashed at exit ("DTLS 5
  # at 0x000000000d13-0x001000001e15", three test processes in 24 under load).
  if("thread" IN_LIST VESSORA_SANITIZE)
    set(sanitizer_options "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/tsan.supp")
  else()
    set(sanitizer_options
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/testing/lsan.supp:intercept_tls_get_addr=0")
  endif()
  if(ARG_LABEL STREQUAL "unit")
    # A unit test's own work takes milliseconds, while a process of its own
    # costs some 0.4 s of start-up and leak check in a sanitizer build: run
    # one by one, the unit tests spent a third of the test stage's processor
    # time starting and ending. A unit program runs whole, as one test named
    # after it (its output names the case that failed; the program takes
    # --gtest_filter to run one). Its time-out covers the whole program.
    add_test(NAME ${name} COMMAND ${name})
    math(EXPR program_timeout "${ARG_TIMEOUT} * 5")
    set_tests_properties(${name} PROPERTIES
      LABELS unit TIMEOUT ${program_timeout} COST ${ARG_COST} PROCESSORS ${ARG_PROCESSORS}
      ENVIRONMENT "${sanitizer_options}")
    return()
  endif()
  # An integration test sets up real peers of its own and keeps a process
  # of its own. The tests are listed right after the link, beside the rest
  # of the build: listed before the run, ctest starts every program one
  # after the other on a single core before the first test runs.
  # Listing the tests of a wrapped program starts its peers too (a session
  # bus, a keyring), which under a full parallel run can take longer than
  # the default five seconds.
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} COST ${ARG_COST} PROCESSORS ${ARG_PROCESSORS}
               ENVIRONMENT "${sanitizer_options}")
endfunction()

# vessora_test_support(NAME [SOURCES ...] [DEPS ...])
# What the tests of one folder share (rigs, fake peers, fixtures) lives in
# the folder's test/ beside them, as a target of its own that only tests,
# galleries and benches link: nothing the product ships can reach it, nor
# through it the shared test support of testing/.
function(vessora_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    vessora_library(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    return()
  endif()
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE ${ARG_DEPS})
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, in name order, so
# a new folder joins the build without touching its parent.
function(vessora_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vessora_fuzzer(NAME SOURCES ... [DEPS ...])
# A libFuzzer target, built only by the fuzz preset (clang) and never in CI.
add_custom_target(vessora_fuzzers)
function(vessora_fuzzer name)
  if(NOT VESSORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vessora_build_flags ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(vessora_fuzzers ${name})
endfunction()

# vessora_gallery(PROGRAM PAGES library SOURCES ... DEPS ... TEST name)
# A screen's gallery: its pages (a library), the program that draws them to
# PNG files beside the kit's, and the test that runs the program and checks
# every page against its reference picture in the folder's `references`
# folder, which every gallery has. The test finds the program as
# VESSORA_GALLERY_PROGRAM.
function(vessora_gallery program)
  cmake_parse_arguments(ARG "" "PAGES;TEST" "SOURCES;DEPS" ${ARGN})
  vessora_library(${ARG_PAGES} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} vessora_ui_gallery_pages)
  vessora_program(${program}
    SOURCES main.cpp
    DEPS ${ARG_PAGES} vessora_ui_gallery_runner)
  target_compile_definitions(${program} PRIVATE VESSORA_GALLERY_DIR="${CMAKE_BINARY_DIR}/gallery"
                                                VESSORA_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
  set(references ${CMAKE_CURRENT_SOURCE_DIR}/references)
  if(NOT IS_DIRECTORY ${references})
    message(FATAL_ERROR "${program}: no reference pictures in ${references}; draw the pages, look at each, and add them there")
  endif()
  vessora_test(${ARG_TEST}
    SOURCES gallery_test.cpp
    DEPS ${ARG_PAGES} vessora_ui_gallery_test_support)
  if(NOT TARGET ${ARG_TEST})
    return()
  endif()
  add_dependencies(${ARG_TEST} ${program})
  target_compile_definitions(${ARG_TEST} PRIVATE VESSORA_GALLERY_PROGRAM="$<TARGET_FILE:${program}>"
                                                 VESSORA_GALLERY_REFERENCES="${references}"
                                                 VESSORA_GALLERY_CHANGED="${CMAKE_BINARY_DIR}/gallery-changed")
endfunction()
