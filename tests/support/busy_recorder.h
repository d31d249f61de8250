#pragma once
// Records the busy messages shown while it is alive: their texts and windows in order, and how
// many are open.
#include <memory>
#include <string>
#include <vector>

#include "base/busy_message.h"

namespace pldtest {

class BusyRecorder {
 public:
  BusyRecorder() {
    m_previous =
        pld::SetBusyFactory([this](const std::string& text, wxWindow* over) -> std::unique_ptr<pld::BusyIndicator> {
          shown.push_back(text);
          windows.push_back(over);
          return std::make_unique<Shown>(this);
        });
  }
  ~BusyRecorder() { pld::SetBusyFactory(m_previous); }
  BusyRecorder(const BusyRecorder&) = delete;
  BusyRecorder& operator=(const BusyRecorder&) = delete;

  std::vector<std::string> shown;
  std::vector<wxWindow*> windows;  // the window each was shown over (or null)
  int open = 0;
  int maxOpen = 0;

 private:
  class Shown : public pld::BusyIndicator {
   public:
    explicit Shown(BusyRecorder* owner) : m_owner(owner) {
      if (++m_owner->open > m_owner->maxOpen) m_owner->maxOpen = m_owner->open;
    }
    ~Shown() override { --m_owner->open; }

   private:
    BusyRecorder* m_owner;
  };
  pld::BusyFactory m_previous;
};

}  // namespace pldtest
