#include "scene/model_events.h"

#include <algorithm>

namespace scenara {

void ModelEvents::AddObserver(ModelObserver* observer) {
    if (!observer) return;
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) return;
    m_observers.push_back(observer);
}

void ModelEvents::RemoveObserver(ModelObserver* observer) {
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end()) return;
    // During delivery the entry is blanked so the loop's indices stay valid; the blanks go
    // when the outermost delivery ends.
    if (m_delivering > 0) {
        *it = nullptr;
    } else {
        m_observers.erase(it);
    }
}

int ModelEvents::ObserverCount() const {
    return static_cast<int>(std::count_if(m_observers.begin(), m_observers.end(),
                                          [](auto* o) { return o != nullptr; }));
}

void ModelEvents::Post(const ModelEvent& event) {
    if (m_muted) return;
    ++m_delivering;
    // Observers added while delivering hear the next event only.
    const std::size_t n = m_observers.size();
    for (std::size_t i = 0; i < n; ++i)
        if (ModelObserver* o = m_observers[i]) o->OnModelEvent(event);
    if (--m_delivering == 0)
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), nullptr),
                          m_observers.end());
}

}  // namespace scenara
