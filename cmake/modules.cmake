# nb_module(NAME <lib> [USES <module>...] [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE <regex>...]):
# a library (static unless NB_SHARED_LIBS) from every .cpp under the folder (tests/ and bench/
# excluded), with the repository root on the include path so headers are included as
# "hive/trace.hpp".
#   USES          our modules this one includes; scripts/check_includes.py holds the module to it.
#   DEPS          libraries whose headers our public headers include: they reach the code above.
#   PRIVATE_DEPS  libraries only our .cpp files include: linked, but their headers stay off the
#                 include path of the modules above, so a stray #include <hb.h> there fails.
function(nb_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;PRIVATE_DEPS;USES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Matched within the folder only: the checkout's own path may hold any of these names.
  set(kept)
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    set(rel "/${rel}")
    set(skip OFF)
    if(rel MATCHES "/(tests|bench|fuzz|tools)/")
      set(skip ON)
    endif()
    foreach(ex ${M_EXCLUDE})
      if(rel MATCHES "${ex}")
        set(skip ON)
      endif()
    endforeach()
    if(NOT skip)
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(srcs ${kept})
  if(srcs)
    add_library(${M_NAME} ${srcs})
    target_include_directories(${M_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  else()
    add_library(${M_NAME} INTERFACE)
    target_include_directories(${M_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${M_NAME} INTERFACE ${M_DEPS} ${M_PRIVATE_DEPS})
  endif()
endfunction()

# nb_tests(DEPS ...): one test program per tests/*.cpp of the current folder, each registered
# with CTest, so a test file is built and run on its own.
function(nb_tests)
  if(NOT NB_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT" "DEPS;LABELS" ${ARGN})
  if(NOT T_PREFIX)
    get_filename_component(T_PREFIX ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  if(support)
    add_library(${T_PREFIX}_test_support STATIC ${support})
    target_link_libraries(${T_PREFIX}_test_support PUBLIC ${T_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${T_PREFIX}_test_support PUBLIC ${CMAKE_SOURCE_DIR})
    set(T_DEPS ${T_DEPS} ${T_PREFIX}_test_support)
  endif()
  # One label per test: gtest_discover_tests splits a label list into separate properties.
  # Extra labels go in front ("gui-ui"), so `ctest -L gui` and `ctest -L ui` both match it.
  set(labels ${T_PREFIX})
  if(T_LABELS)
    string(JOIN "-" labels ${T_LABELS} ${T_PREFIX})
  endif()
  # Ends what each test left running (cmake/test_reaper.cpp); built once for all test programs.
  if(NOT TARGET nb_test_reaper)
    add_library(nb_test_reaper OBJECT ${CMAKE_SOURCE_DIR}/cmake/test_reaper.cpp)
    target_link_libraries(nb_test_reaper PRIVATE GTest::gtest)
  endif()
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    set(exe ${T_PREFIX}_${name})
    add_executable(${exe} ${t} $<TARGET_OBJECTS:nb_test_reaper>)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE NB_BIN_DIR="${CMAKE_BINARY_DIR}/bin" NB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # A program test drives the whole desktop program with real keys and clicks; beside a
    # full parallel run its steps can starve past their waits, so it runs alone.
    set(serial FALSE)
    if(name MATCHES "program_test$")
      set(serial TRUE)
    endif()
    # A test that reads its window's pixels off the screen needs no other test's window over it.
    file(STRINGS ${t} grabs REGEX "grabWindow")
    if(grabs)
      set(serial TRUE)
    endif()
    # Tests that write the system clipboard or the primary selection (through Qt or xclip) share
    # the display's one clipboard: one at a time.
    set(locks "")
    file(STRINGS ${t} clipboard REGEX "QClipboard|xclip")
    if(clipboard)
      set(locks display_clipboard)
    endif()
    # Every test sees the same fonts (testing/fonts.conf), so a picture or a measured line is the
    # same on a desktop with more of them installed. RESOURCE_LOCK last: an empty list of locks
    # would take the next name as its value.
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}" RUN_SERIAL ${serial}
      ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/testing/fonts.conf" RESOURCE_LOCK "${locks}")
  endforeach()
endfunction()

# nb_fuzz(DEPS ...): each fuzz/*_fuzz.cpp of the current folder defines LLVMFuzzerTestOneInput;
# it is linked with our mutation driver and run by CTest for NB_FUZZ_SECONDS on the seeds in
# fuzz/<name>/ (label "fuzz").
set(NB_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs in the test suite")
function(nb_fuzz)
  if(NOT NB_TESTS)
    return()
  endif()
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(t ${targets})
    get_filename_component(name ${t} NAME_WE)
    add_executable(${name} ${t} ${CMAKE_SOURCE_DIR}/cmake/fuzz_driver.cpp)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_link_libraries(${name} PRIVATE ${F_DEPS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME fuzz.${name} COMMAND ${name} -seconds=${NB_FUZZ_SECONDS} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  endforeach()
endfunction()
