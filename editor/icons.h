// The editor's pictures, drawn in code for this project: the scene tree's image list, the
// animation toolbar's strip (bitmap 132) and the program's emblem for the About box.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace scenara {

// Tree images, in image-list order.
enum TreeImage : int {
    kTreeObject = 0,
    kTreeMesh = 1,
    kTreeLight = 2,
    kTreeFrame = 3,
    kTreeGroup = 4,
    kTreeMaterial = 5,
    kTreeCamera = 6,
    kTreeScene = 7,
    kTreeTexture = 8,
    kTreeCubeTexture = 9,
    kTreeImageCount = 10,
};
// 16 x 16.
QPixmap TreeImagePixmap(int image);

// Toolbar images, 24 x 24: 0 first key, 1 previous key, 2 play once, 3 stop, 4 next key,
// 5 last key, 6 record (off), 7 loop, 8 record (on, recording).
inline constexpr int kToolImageCount = 9;
inline constexpr int kRecordOffImage = 6;
inline constexpr int kRecordOnImage = 8;
QPixmap ToolImagePixmap(int image);

// The emblem, `size` pixels square.
QPixmap EmblemPixmap(int size);

}  // namespace scenara
