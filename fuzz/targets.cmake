# libFuzzer targets, one per untrusted input. Included only by scripts/fuzz (clang, with
# -fsanitize=address,undefined,fuzzer-no-link for all code) through fuzz.cmake; the
# normal build never reads this file.

set(fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(kestrova_fuzz_support INTERFACE)
target_include_directories(kestrova_fuzz_support INTERFACE ${fuzz_dir} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kestrova_fuzz_support INTERFACE kestrova_options Qt6::Core)

function(kestrova_fuzz_target name)
    add_executable(fuzz_${name} ${fuzz_dir}/fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE kestrova_fuzz_support ${ARGN})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KESTROVA_FUZZ_TARGETS fuzz_${name})
endfunction()

kestrova_fuzz_target(csv_reader kestrova_core_io)
kestrova_fuzz_target(csv_import kestrova_core_intake)
kestrova_fuzz_target(xlsx_zip kestrova_core_intake)
kestrova_fuzz_target(xlsx_sheet kestrova_core_intake libzip::zip)
kestrova_fuzz_target(xlsx_xml kestrova_core_intake)
kestrova_fuzz_target(sales_import kestrova_core_sales)
kestrova_fuzz_target(profile_json kestrova_core_profile)
kestrova_fuzz_target(image_registry kestrova_core_images)
kestrova_fuzz_target(prepare_image kestrova_core_images)
kestrova_fuzz_target(update_manifest kestrova_core_updates)
kestrova_fuzz_target(update_zip kestrova_core_updates)

get_property(all GLOBAL PROPERTY KESTROVA_FUZZ_TARGETS)
add_custom_target(kestrova_fuzz DEPENDS ${all})
