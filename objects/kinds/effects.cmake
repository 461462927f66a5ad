# The effect kinds: particle system (103) and lens flare (104).
target_sources(scenara_model PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/particle_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particle_system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lens_flare.cpp)
