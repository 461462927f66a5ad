# Frames per second of a full scene with a 10 000-particle system (batched and one draw per
# particle) and the particle update against a plain Euler loop. A timing harness: prints its
# figures.
add_executable(kinds_effects_bench ${CMAKE_CURRENT_LIST_DIR}/effects_bench.cpp)
scenara_target_defaults(kinds_effects_bench)
target_link_libraries(kinds_effects_bench PRIVATE scenara_model scenara_gfx_egl)
