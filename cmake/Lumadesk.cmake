# Helpers shared by every test folder.

# Adds every sub-folder of the current folder that has a CMakeLists.txt, so that
# a new test folder needs no edit elsewhere.
function(lumadesk_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The environment every test runs in: the web service on loopback (never the
# built-in default), an own configuration folder and lesson-record folder (never the
# user's), and widgets without a display.
# The offscreen screen is a 1920 x 1080 desk (Qt's default of 800 x 800 would have the
# window start fitted to it). The close button closes at once and the picture button
# only logs the file, as the Parts' tests expect; the additions have tests of their own.
file(WRITE ${CMAKE_BINARY_DIR}/tests/offscreen-screen.json
  "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"desk\", \"x\": 0, \"y\": 0, "
  "\"width\": 1920, \"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n")
set(LUMADESK_TEST_ENV
  "LUMADESK_WEB_SERVICE_URL=http://127.0.0.1:9/http/basic"
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_BINARY_DIR}/tests/offscreen-screen.json"
  "LUMADESK_CONFIRM_CLOSE=0"
  "LUMADESK_SEND_PICTURES=0")

# lumadesk_add_test(NAME name SOURCES ... LIBS ... [PORTS] [LABELS ...] [TIMEOUT s] [QT])
#   PORTS  the test binds the fixed ports (10000, 30002, 15000/1, 30000/1, ...):
#          such tests never run at the same time.
#   QT     the sources are Qt Test cases (main from QTEST_MAIN) instead of GoogleTest.
function(lumadesk_add_test)
  cmake_parse_arguments(T "PORTS;QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${LUMADESK_TEST_ENV};LUMADESK_CONFIG_DIR=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.config;LUMADESK_LESSON_RECORD_DIR=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.lessons;${T_ENV}")
  if(T_PORTS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK fixed_ports)
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# lumadesk_add_library(NAME name [RECURSE] [AUTOMOC] LIBS ...)
# One library per layer from every .cpp of its folder. A folder whose sources have
# not landed yet gives an interface library, so the tree always configures.
function(lumadesk_add_library)
  cmake_parse_arguments(L "RECURSE;AUTOMOC" "NAME" "LIBS" ${ARGN})
  if(L_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(sources)
    add_library(${L_NAME} STATIC ${sources})
    target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
    if(L_AUTOMOC)
      set_target_properties(${L_NAME} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${L_NAME} INTERFACE ${L_LIBS})
  endif()
endfunction()
