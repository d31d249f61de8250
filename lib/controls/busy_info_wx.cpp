// Points the busy-message seam at the toolkit's busy window when the library is loaded.
#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/toplevel.h>

#include <optional>

#include "base/busy_message.h"
#include "controls/keyboard_owner.h"

namespace pld {
namespace {

class WxBusyIndicator : public BusyIndicator {
 public:
  WxBusyIndicator(const std::string& text, wxWindow* over) {
    const size_t before = wxTopLevelWindows.size();
    m_info.emplace(wxBusyInfoFlags().Parent(over).Text(wxString::FromUTF8(text)));
    if (wxTopLevelWindows.size() > before) m_window = wxTopLevelWindows.back();
  }
  // wxBusyInfo closes its window when it ends, and a closed window is deleted only once the event
  // loop runs idle; a caller that shows a message on every timer tick (playback) can keep the loop
  // busy for good, so those windows would pile up, each one slowing down the next window
  // disabler. The window is deleted here as soon as the message ends.
  ~WxBusyIndicator() override {
    m_info.reset();
    // Only a window still waiting in the toolkit's list is alive and ours to delete.
    if (m_window && wxPendingDelete.Member(m_window)) {
      wxPendingDelete.DeleteObject(m_window);
      delete m_window;
    }
  }

 private:
  KeyboardOwner::BusySection m_keys;  // gives the keys back once the busy window is gone
  std::optional<wxBusyInfo> m_info;
  wxWindow* m_window = nullptr;
};

[[maybe_unused]] const bool kInstalled = [] {
  SetBusyFactory([](const std::string& text, wxWindow* over) -> std::unique_ptr<BusyIndicator> {
    return std::make_unique<WxBusyIndicator>(text, over);
  });
  return true;
}();

}  // namespace
}  // namespace pld
