# Warnings for our own targets.
function(qb_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# Build time. CI builds two configurations from scratch on as few as two cores. Much of a
# compile parses the same Qt, GoogleTest and JSON headers: they are precompiled; the layers are
# built in unity batches; mold links when it is there (scripts/install-deps). QB_PCH=OFF and
# QB_UNITY=OFF check that every file still includes what it uses.
option(QB_PCH "Precompiled headers for the layers and the tests" ON)
option(QB_UNITY "Build the layers in unity batches" ON)
set(QB_UNITY_BATCH 8 CACHE STRING "Sources per unity batch of a layer")
# The tests' and benchmarks' own code gets line tables only (file and line in a backtrace):
# full debug info of their GoogleTest expansions nearly doubles their compile time. The tests'
# code is also optimised less than what it tests (which keeps the configuration's flags), and
# not at all in the sanitizer build, where it is still instrumented.
set(QB_TEST_DEBUG_INFO $<$<CONFIG:RelWithDebInfo>:-g1>)
set(QB_TEST_FLAGS ${QB_TEST_DEBUG_INFO} $<$<CONFIG:RelWithDebInfo>:-O1> $<$<CONFIG:Sanitize>:-O0>)

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold QB_HAVE_MOLD)
if(QB_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# What the precompiled headers hold: what most files of their users include.
set(QB_PCH_STD <algorithm> <array> <cmath> <expected> <functional> <map> <memory> <optional>
  <string> <string_view> <utility> <vector>)
set(QB_PCH_QT_CORE <QByteArray> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl>)
set(QB_PCH_QT_WIDGETS <QApplication> <QColor> <QImage> <QLineEdit> <QMouseEvent> <QPaintEvent>
  <QPainter> <QPainterPath> <QPixmap> <QScrollArea> <QScrollBar> <QVBoxLayout> <QWidget>)
set(QB_PCH_JSON <nlohmann/json.hpp>)

# GCC takes a precompiled header only in a compile that defines every macro it was built with,
# alike, and no other macro its headers test. So each set is built once by a holder that has no
# more definitions than its users share, and they reuse it: the layers' one defines
# QT_NO_KEYWORDS, the tests' ones leave out Qt6::Test (whose definitions name each test's
# folder). -Winvalid-pch, which CMake adds, names a compile that cannot use its set.
function(qb_pch_holder name)
  cmake_parse_arguments(H "TEST" "" "LIBS;DEFINES;HEADERS" ${ARGN})
  set(src ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the precompiled headers of ${name}.\n")
  endif()
  add_library(${name} OBJECT ${src})
  qb_warnings(${name})
  target_link_libraries(${name} PRIVATE ${H_LIBS})
  target_compile_definitions(${name} PRIVATE ${H_DEFINES})
  if(H_TEST)
    target_compile_options(${name} PRIVATE ${QB_TEST_FLAGS})
  endif()
  # The holders' -fPIC as their users': Qt asks it of everything that links it.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
endfunction()

# Called once the packages are found.
function(qb_pch_holders)
  if(NOT QB_PCH)
    return()
  endif()
  qb_pch_holder(qb_pch_widgets_layer LIBS Qt6::Widgets DEFINES QT_NO_KEYWORDS
    HEADERS ${QB_PCH_STD} ${QB_PCH_QT_CORE} ${QB_PCH_QT_WIDGETS} ${QB_PCH_JSON})
  # Programs of ours with neither the layers' QT_NO_KEYWORDS nor GoogleTest.
  qb_pch_holder(qb_pch_qt LIBS Qt6::Core HEADERS ${QB_PCH_STD} ${QB_PCH_QT_CORE} ${QB_PCH_JSON})
  qb_pch_holder(qb_pch_test TEST LIBS Qt6::Core GTest::gtest
    HEADERS ${QB_PCH_STD} ${QB_PCH_QT_CORE} <QTemporaryDir> <QProcess> ${QB_PCH_JSON} <gtest/gtest.h>)
  qb_pch_holder(qb_pch_test_widgets TEST LIBS Qt6::Widgets GTest::gtest
    HEADERS ${QB_PCH_STD} ${QB_PCH_QT_CORE} <QTemporaryDir> <QProcess> ${QB_PCH_QT_WIDGETS}
            ${QB_PCH_JSON} <gtest/gtest.h>)
endfunction()

# qb_reuse_pch(target holder): the target compiles with the holder's precompiled headers, all
# but the file of its moc output: that is mostly empty, and loading the headers would cost more
# than it compiles. Call it from the target's folder.
function(qb_reuse_pch target holder)
  if(QB_PCH)
    target_precompile_headers(${target} REUSE_FROM ${holder})
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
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
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    UNITY_BUILD ${QB_UNITY} UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BATCH})
  if(QB_UNITY)
    # A class of a .cpp with a member of that file's anonymous namespace is fine; GCC only
    # stays quiet about it while the .cpp is the compile's main file.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(QB_PCH)
    if(target STREQUAL "qb_core")
      # The one layer without Qt Gui: a set of its own.
      target_precompile_headers(${target} PRIVATE ${QB_PCH_STD} ${QB_PCH_QT_CORE} ${QB_PCH_JSON})
    else()
      target_precompile_headers(${target} REUSE_FROM qb_pch_widgets_layer)
    endif()
  endif()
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
  qb_reuse_test_pch(${T_NAME} ${T_GUI} ${T_LIBS})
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

# qb_reuse_test_pch(target gui libs...): a test program takes the tests' widget set when it
# links widgets (GUI, or a layer that passes them on), the core one otherwise.
function(qb_reuse_test_pch target gui)
  set(widgets ${gui})
  foreach(lib ${ARGN})
    if(lib MATCHES "^(qb_kit|qb_screens|Qt6::Widgets)$")
      set(widgets ON)
    endif()
  endforeach()
  if(widgets)
    qb_reuse_pch(${target} qb_pch_test_widgets)
  else()
    qb_reuse_pch(${target} qb_pch_test)
  endif()
endfunction()
