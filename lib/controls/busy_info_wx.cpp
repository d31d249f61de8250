// Points the busy-message seam at the toolkit's busy window when the library is loaded.
#include <wx/busyinfo.h>

#include "base/busy_message.h"
#include "controls/focus_keeper.h"

namespace pld {
namespace {

class WxBusyIndicator : public BusyIndicator {
 public:
  explicit WxBusyIndicator(const std::string& text) : m_info(wxString::FromUTF8(text)) {}

 private:
  FocusKeeper m_focus;  // gives the focus back once the busy window is gone
  wxBusyInfo m_info;    // no parent window
};

[[maybe_unused]] const bool kInstalled = [] {
  SetBusyFactory([](const std::string& text) -> std::unique_ptr<BusyIndicator> {
    return std::make_unique<WxBusyIndicator>(text);
  });
  return true;
}();

}  // namespace
}  // namespace pld
