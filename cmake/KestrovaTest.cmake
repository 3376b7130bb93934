# kestrova_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [TIMEOUT <s>])
#
# Builds one GoogleTest executable and registers it with CTest under a fixed locale and
# time zone. GUI tests get a QApplication (offscreen platform), others a QCoreApplication.
find_package(GTest REQUIRED)

add_library(kestrova_test_main_core STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
target_link_libraries(kestrova_test_main_core PUBLIC kestrova_options Qt6::Core GTest::gtest GTest::gmock)

add_library(kestrova_test_main_gui STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
target_compile_definitions(kestrova_test_main_gui PRIVATE KESTROVA_GUI_TEST)
target_link_libraries(kestrova_test_main_gui PUBLIC kestrova_options Qt6::Widgets GTest::gtest GTest::gmock)

function(kestrova_add_test name)
    cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    add_executable(${name} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${name} PRIVATE kestrova_test_main_gui ${T_LIBS})
    else()
        target_link_libraries(${name} PRIVATE kestrova_test_main_core ${T_LIBS})
    endif()
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        KESTROVA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
        KESTROVA_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    set(env "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "TZ=UTC" "HOME=${CMAKE_BINARY_DIR}/test-home")
    if(T_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
