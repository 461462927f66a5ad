// The process-wide state of a running program, owned by the application (or by a test) and
// passed down explicitly: nothing in the model reaches it through a global.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/message.h"
#include "scene/model_events.h"

namespace scenara {

class CScene;  // scene/scene.h
class AnimPlayer;
class AnimTrack;
class CTextureList;  // scene/texture_list.h
class EditorIcons;   // objects/icons.h
class MusicPlayer;   // music/music_player.h

// Bits of the "Bounding Boxes" menu that switch the drawing of placeholders and icons.
enum ViewFlag : std::uint32_t {
    kViewObjects = 1,
    kViewCamera = 2,
    kViewLight = 4,
};

class CProject;  // persist/project.h

struct Context {
    // Seconds since the previous player advance, in [0, 0.5]; read by spins, velocities and
    // particles.
    float frameDelta = 0.0f;
    // "Record Animation": while on, setters of animatable values write keys.
    bool recording = false;
    // Application time in seconds (time since the frame timer's reset, stopped spans not
    // counted); the default clock of every animation player.
    float appTime = 0.0f;
    // Scene time base: the current scene's speed x appTime, set at the start of every frame;
    // the clock of the scenes' players.
    float animationTime = 0.0f;
    // The animation time as a scene started drawing (objects are told when it changed).
    float frameAnimationTime = 0.0f;
    // The current scene's player: setters record keys at its position. Set by the scene that
    // becomes current and cleared when it goes; null when there is no scene.
    const AnimPlayer* scenePlayer = nullptr;
    // True in the editor, false in a playing screen saver, the player and the CLI.
    bool editorMode = false;
    std::uint32_t viewFlags = 0;
    // The texture registry meshes and materials register their textures with (owned by the
    // application); null where nothing loads textures.
    CTextureList* textures = nullptr;
    // The editor's icon meshes and grid (owned by the application); null without them.
    EditorIcons* icons = nullptr;

    // Where user-facing messages go; never null.
    MessageSink* messages = &stderrSink;

    StderrMessageSink stderrSink;

    // Change notification: every recorded key, container change, scene switch and edit is
    // posted here (scene/model_events.h).
    ModelEvents events;

    // The one music player of the program, made by the application (null in tests and tools
    // that play no music). Declared last so it goes before the message sink it may point at; a
    // shared_ptr so that code which never includes the player can still make a Context.
    std::shared_ptr<MusicPlayer> music;

    // The scene table (50 entries; entry 0 is the first scene the application makes) and the
    // scene that is drawn and edited (set with MakeSceneCurrent, scene/scene.h). Shared
    // pointers only so that this header needs no complete CScene. Declared after everything a
    // scene uses, so the scenes go first.
    std::array<std::shared_ptr<CScene>, 50> scenes;
    CScene* currentScene = nullptr;
    // While a scene is drawn inside another (a scene used as an object), the scenes around it,
    // outermost first; a scene found here is not drawn again inside itself.
    std::vector<const CScene*> outerScenes;
    // The one project of the program (owned by the application); null where there is none.
    CProject* project = nullptr;
};

}  // namespace scenara
