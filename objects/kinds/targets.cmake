# Scene objects, plane mirrors and rendering into textures (scene, camera and cube targets).
target_sources(scenara_model PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/targets_placeholder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/plane_mirror.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_targets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_obj.cpp)
