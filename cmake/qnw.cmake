# Every layer is one static library made of the sources in its folder, so a new
# source file needs no edit here. Its windows (folder ui/) are a second library
# built only with QNW_WITH_UI.
function(qnw_layer name)
  cmake_parse_arguments(L "" "" "DEPENDS;UI_DEPENDS" ${ARGN})
  file(GLOB core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(core_sources)
    add_library(${name} STATIC ${core_sources})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPENDS} Qt6::Core Qt6::Gui)
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPENDS} Qt6::Core Qt6::Gui)
  endif()

  if(QNW_WITH_UI)
    # Headers are listed too, so that moc sees a window added after the first build.
    file(GLOB ui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp
                                           ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
    if(ui_sources)
      add_library(${name}_ui STATIC ${ui_sources})
      set_target_properties(${name}_ui PROPERTIES AUTOMOC ON)
      target_link_libraries(${name}_ui PUBLIC ${name} ${L_UI_DEPENDS}
                            Qt6::Widgets Qt6::PrintSupport)
    endif()
  endif()
endfunction()

# One GoogleTest program per test folder, made of every source in it.
function(qnw_test_folder name)
  cmake_parse_arguments(T "UI" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qnw_test_support GTest::gtest GTest::gmock)
  # Where the programs are, for the tests that run them.
  target_compile_definitions(${name} PRIVATE QNW_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(T_UI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::PrintSupport Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${name}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Sources whose inner loops must vectorise at -O2 as well: GCC's -O2 cost model leaves out
# loops whose count is not a multiple of the vector width, and a comparison that may raise
# a floating-point flag keeps a select from replacing a branch. Neither option changes a
# result; the program never reads the floating-point flags. The third keeps every multiply
# and add rounded apart in the builds whose instruction set holds a fused multiply-add
# (AVX-512), so that each build gives the plain loop's bits.
function(qnw_vectorised_sources)
  set(options -fno-trapping-math -ffp-contract=off)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND options -fvect-cost-model=dynamic)
  endif()
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
