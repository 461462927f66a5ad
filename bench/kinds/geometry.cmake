# Software skinning speed (vertices per second) on the skinned model of the corpus.
add_executable(geometry_kinds_bench ${CMAKE_CURRENT_LIST_DIR}/skinning_bench.cpp)
scenara_target_defaults(geometry_kinds_bench)
target_link_libraries(geometry_kinds_bench PRIVATE scenara_d3dx scenara_xfile benchmark::benchmark)
target_compile_definitions(geometry_kinds_bench PRIVATE SCENARA_SHARED_DIR="${SCENARA_SHARED_DIR}")
