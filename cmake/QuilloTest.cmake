# quillo_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [SCALED [SCALED_FUNCTIONS f ...]])
# One QtTest executable per component, run headless with a private home so tests never touch the user's files,
# linked with the shared fixtures (tests/support). SCALED runs it a second time as name_scaled at a 1.5 scale
# (QT_SCALE_FACTOR), all of it or only the SCALED_FUNCTIONS.
# A test named in QUILLO_SANITIZE_TESTS (tests/CMakeLists.txt) also gets the label sanitize.

# In a sanitizer build any report fails the test, a leak at exit included: the tests of the lane
# leak nothing, not even through Qt, so LeakSanitizer needs no suppressions.
set(QUILLO_SANITIZER_ENV
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
# Registers `name` running `executable` with a private home of its own, `env` added to the environment.
function(quillo_register_test name executable env labels)
  set(sanitizer_env)
  if(QUILLO_SANITIZE)
    set(sanitizer_env ${QUILLO_SANITIZER_ENV})
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E env
    QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 ${sanitizer_env} ${env}
    HOME=${CMAKE_CURRENT_BINARY_DIR}/home-${name}
    XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/home-${name}/.config
    XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/home-${name}/.local/share
    XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}/home-${name}/run
    QUILLO_TEST_TOOLS=$<TARGET_FILE_DIR:quillo-standin>
    QUILLO_AUDIO_MODULE=$<TARGET_FILE:quillo-audio>
    $<TARGET_FILE:${executable}> ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "${labels}")
  # A fresh private home for every run.
  add_custom_command(TARGET ${executable} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/home-${name}/run
    COMMAND chmod 700 ${CMAKE_CURRENT_BINARY_DIR}/home-${name}/run)
endfunction()

function(quillo_add_test)
  cmake_parse_arguments(T "SCALED" "NAME" "SOURCES;LIBS;LABELS;SCALED_FUNCTIONS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test quillo_test_support ${T_LIBS})
  if(T_NAME IN_LIST QUILLO_SANITIZE_TESTS)
    list(APPEND T_LABELS sanitize)
    add_dependencies(sanitize_tests ${T_NAME})
  endif()
  quillo_register_test(${T_NAME} ${T_NAME} "" "unit;${T_LABELS}")
  if(T_SCALED)
    quillo_register_test(${T_NAME}_scaled ${T_NAME} QT_SCALE_FACTOR=1.5 "unit;${T_LABELS}" ${T_SCALED_FUNCTIONS})
  endif()
endfunction()
