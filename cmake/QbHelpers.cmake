# Warnings for our own targets.
function(qb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# qb_layer(name sources...): one layer of the application module, a shared library beside the
# executable, so each process-wide object exists once. Every symbol must resolve from what the
# layer links: a layer that uses a library it does not link fails to build.
function(qb_layer target)
  add_library(${target} SHARED ${ARGN})
  qb_warnings(${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  target_link_options(${target} PRIVATE LINKER:--no-undefined)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()

# qb_test(NAME name LABELS l1 [l2...] SOURCES a.cpp ... LIBS layer [...] [GUI] [OWN_BUS]
#         [WRAP command...])
# One CTest test per executable, linking the smallest layer that holds what it tests (LIBS) and
# the core's test support; GUI tests get a QApplication on the offscreen platform unless their
# label is x11. OWN_BUS runs the test in a D-Bus session of its own; WRAP runs it through a
# command (a session and HOME of its own, say).
function(qb_test)
  cmake_parse_arguments(T "GUI;OWN_BUS" "NAME" "LABELS;SOURCES;LIBS;ENV;WRAP" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  qb_warnings(${T_NAME})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE qb_test_main_gui)
  else()
    target_link_libraries(${T_NAME} PRIVATE qb_test_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE qb_test_support ${T_LIBS})
  if(T_OWN_BUS)
    add_test(NAME ${T_NAME} COMMAND dbus-run-session -- ${T_WRAP} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_WRAP} $<TARGET_FILE:${T_NAME}>)
  endif()
  set(env "QB_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QB_BUILD_DIR=${PROJECT_BINARY_DIR}" ${T_ENV})
  if(NOT "x11" IN_LIST T_LABELS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}" TIMEOUT 300
    SKIP_RETURN_CODE 77)
  if("unit" IN_LIST T_LABELS OR "gui" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY QB_SANITIZED_TESTS ${T_NAME})
  endif()
endfunction()
